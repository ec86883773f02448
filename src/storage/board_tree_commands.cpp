// Their file work is small (one board file and boards.json) and runs inline
// in the command's own task.
#include "storage/board_tree_commands.h"

#include "data_roots/data_roots.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "lib/request_records.h"
#include "runtime/runtime.h"
#include "storage/delete_board.h"
#include "storage/move_board.h"
#include "storage/set_board_placement.h"

namespace quenza::storage {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

Task<Result<Answer>> delete_board_command(CommandContext& c) {
  auto done = delete_board(user_data::roots_of(c.request), c.args.get<std::string>("boardId"));
  if (!done) co_return done.error();
  co_return Answer::null();
}

Task<Result<Answer>> update_board_parent_command(CommandContext& c) {
  auto done = update_board_parent(user_data::roots_of(c.request), c.args.get<std::string>("boardId"),
                                  c.args.get<std::optional<std::string>>("parentId"));
  if (!done) co_return done.error();
  co_return Answer::null();
}

Task<Result<Answer>> set_board_placement_command(CommandContext& c) {
  PlacementRequest request{c.args.get<std::string>("boardId"),
                           c.args.get<std::optional<std::string>>("parentId"),
                           c.args.get<std::string>("sortKey"),
                           {}};
  auto items = c.args.take<std::optional<std::vector<lib::SortKeyItem>>>("siblingKeys");
  if (items) {
    request.sibling_keys.reserve(items->size());
    for (auto& item : *items)
      request.sibling_keys.emplace_back(std::move(item.id), std::move(item.sortKey));
  }
  auto done = set_board_placement(user_data::roots_of(c.request), request);
  if (!done) co_return done.error();
  co_return Answer::null();
}

}  // namespace

void register_board_tree_commands(lib::HandlerRegistry& r) {
  r.task("delete_board", delete_board_command);
  r.task("update_board_parent", update_board_parent_command);
  r.task("set_board_placement", set_board_placement_command);
}

}  // namespace quenza::storage
