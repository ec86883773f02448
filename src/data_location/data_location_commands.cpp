// Small file work, done inline in each command's own task.
#include "data_roots/request_roots.h"
#include "data_location/local_data.h"
#include "json/writer.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"
#include "files/move_path.h"

namespace fs = std::filesystem;

namespace quenza::data_location {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// Walks the whole directory tree on each call to add up the size in bytes. Folders that cannot be
// opened add 0 instead of failing the command.
Task<Result<Answer>> get_data_location_command(CommandContext& c) {
  auto app = data_roots::roots_of(c.request).app_data_dir();
  if (!app) co_return app.error();
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.string(files::display_name(*app));
  w.key("size");
  w.uinteger(dir_size(*app));
  w.end_object();
  co_return Answer::json_text(w.take());
}

// Has no error answer of its own: when the local directory cannot be had, the check returns its
// result as first constructed, and that is written out.
Task<Result<Answer>> check_local_boards_command(CommandContext& c) {
  LocalBoardsCheck r = check_local_boards(data_roots::roots_of(c.request));
  json::Writer w;
  w.begin_object();
  w.key("hasLocalBoards");
  w.boolean(r.hasLocalBoards);
  w.key("boardCount");
  w.uinteger(r.boardCount);
  w.key("imageCount");
  w.uinteger(r.imageCount);
  w.key("hasPendingSyncOperations");
  w.boolean(r.hasPendingSyncOperations);
  w.end_object();
  co_return Answer::json_text(w.take());
}

// A refusal because boards belong to an account arrives here as an ordinary error, just like a
// failed deletion; success carries no data.
Task<Result<Answer>> delete_local_data_command(CommandContext& c) {
  auto done = delete_local_data(data_roots::roots_of(c.request));
  if (!done) co_return done.error();
  co_return Answer::null();
}

// No users folder gives an empty array, not an error. The ids are in directory order, not sorted.
Task<Result<Answer>> list_users_command(CommandContext& c) {
  auto users = list_users(data_roots::roots_of(c.request));
  if (!users) co_return users.error();
  json::Writer w;
  w.begin_array();
  for (const auto& u : *users) w.string(u);
  w.end_array();
  co_return Answer::json_text(w.take());
}

}  // namespace

// The handlers have internal linkage, so other files reach them only through the names registered
// here.
void register_data_location_commands(lib::HandlerRegistry& r) {
  r.task("get_data_location", get_data_location_command);
  r.task("check_local_boards", check_local_boards_command);
  r.task("delete_local_data", delete_local_data_command);
  r.task("list_users", list_users_command);
}

}  // namespace quenza::data_location
