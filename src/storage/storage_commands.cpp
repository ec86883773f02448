// Commands are thin: read the arguments, call storage, write the answer.
// The saves (and the save inside create_board) hand their file work to the
// blocking pool after the folders are resolved; the other commands do their
// file work inside their own task.
#include "storage/storage_commands.h"

#include <exception>

#include "data_roots/data_roots.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "lib/model_args.h"
#include "model/json_io.h"
#include "runtime/blocking_result.h"
#include "runtime/runtime.h"
#include "storage/create_board.h"
#include "storage/list_boards.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"

namespace quenza::storage {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

using runtime::on_blocking_pool;

struct GetBoardArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(GetBoardArgs, (), (boardId))

struct SaveBoardArgs {
  model::BoardData boardData;
};
BOOST_DESCRIBE_STRUCT(SaveBoardArgs, (), (boardData))

// The board's data as the request's tree holds it, for the save to read
// itself: its element records read in runs at once, each run checked and
// written while it is hot (save_board_from_tree).
struct BoardDataTree {
  const json::Node* node = nullptr;
};
struct SaveBoardTreeArgs {
  BoardDataTree boardData;
};
BOOST_DESCRIBE_STRUCT(SaveBoardTreeArgs, (), (boardData))

}  // namespace
}  // namespace quenza::storage

namespace quenza::command_args {

// Kept, not read: the save reads it, and refuses what SaveBoardArgs
// refuses in the same words.
template <>
struct ArgType<storage::BoardDataTree> {
  static bool read(const json::Node& v, const shell::CommandRequest&, storage::BoardDataTree& out, ArgFault&) {
    out.node = &v;
    return true;
  }
};

}  // namespace quenza::command_args

namespace quenza::storage {
namespace {

struct SaveElementsPatchArgs {
  model::Board board;
  std::vector<model::Element> changed;
  std::vector<std::string> removedIds;
  std::optional<model::ViewportState> viewport;
};
BOOST_DESCRIBE_STRUCT(SaveElementsPatchArgs, (), (board, changed, removedIds, viewport))

struct CreateBoardArgs {
  std::string name;
  std::optional<bool> isTemplate;
};
BOOST_DESCRIBE_STRUCT(CreateBoardArgs, (), (name, isTemplate))

Task<Result<Answer>> list_boards_command(CommandContext& c) {
  auto boards = list_boards(data_roots::roots_of(c.request));
  if (!boards) co_return boards.error();
  co_return Answer::json_text(model::to_compact(boards.value()));
}

Task<Result<Answer>> get_board_command(CommandContext& c, GetBoardArgs a) {
  auto text = get_board_text(data_roots::roots_of(c.request), a.boardId);
  if (!text) co_return text.error();
  co_return Answer::json_text(std::move(text).value());
}

// Owns what it is given and lets it go on a worker thread, after the
// spawning command has gone on: spawned from a worker, a task runs there up
// to its first wait, so without the yield the free came before the answer.
Task<void> let_go(model::BoardData) { co_await runtime::yield_now(); }

Task<Result<Answer>> save_board_command(CommandContext& c, SaveBoardTreeArgs a) {
  auto roots = data_roots::roots_of(c.request);
  auto folders = resolve_root_folders(roots);
  if (!folders) co_return folders.error();
  // The arguments as the declaration reads them, for what the save's own
  // reading does not take.
  auto read_usually = [&]() -> Result<model::BoardData> {
    auto args = lib::read_arguments<SaveBoardArgs>(c.request, c.desc.name);
    if (!args) return std::move(args).error();
    return std::move(args->boardData);
  };
  model::BoardData data;
  auto written = co_await on_blocking_pool("save_board", [&] {
    return save_board_from_tree(*a.boardData.node, folders.value(), read_usually, data);
  });
  // Freeing the saved elements (most of a millisecond for a board of
  // 10,000) is no part of the answer: another thread does it meanwhile.
  runtime::spawn_detached(let_go(std::move(data)), "Dropping a saved board");
  if (!written) co_return written.error();
  co_return Answer::boolean(written.value());
}

Task<Result<Answer>> save_elements_patch_command(CommandContext& c, SaveElementsPatchArgs a) {
  auto roots = data_roots::roots_of(c.request);
  auto folders = resolve_root_folders(roots);
  if (!folders) co_return folders.error();
  ElementPatch patch{std::move(a.board), std::move(a.changed), std::move(a.removedIds), std::move(a.viewport)};
  auto written = co_await on_blocking_pool(
      "save_elements_patch", [&] { return save_elements_patch_in(std::move(patch), folders.value()); });
  if (!written) co_return written.error();
  co_return Answer::boolean(written.value());
}

Task<Result<Answer>> create_board_command(CommandContext& c, CreateBoardArgs a) {
  auto roots = data_roots::roots_of(c.request);
  NewBoardRequest request{std::move(a.name), a.isTemplate.value_or(false)};
  auto made = prepare_new_board(roots, request);
  if (!made) co_return made.error();
  auto folders = resolve_root_folders(roots);
  if (!folders) co_return folders.error();
  auto saved = co_await on_blocking_pool(
      "create_board", [&] { return save_board_in(new_board_data(made.value()), folders.value()); });
  if (!saved) co_return saved.error();
  co_return Answer::json_text(model::to_compact(finish_new_board(roots, std::move(made).value())));
}

}  // namespace

void register_storage_commands(lib::HandlerRegistry& r) {
  r.task<CreateBoardArgs>("create_board", create_board_command);
  r.task<GetBoardArgs>("get_board", get_board_command);
  r.task("list_boards", list_boards_command);
  r.task_reading<SaveBoardArgs, SaveBoardTreeArgs>("save_board", save_board_command);
  r.task<SaveElementsPatchArgs>("save_elements_patch", save_elements_patch_command);
}

}  // namespace quenza::storage
