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

struct DeleteBoardArgs {
  std::string boardId;
};
// The macro makes the members visible to reflection under their C++ names, so a member added to
// one of these structs has to be added to its list as well.
BOOST_DESCRIBE_STRUCT(DeleteBoardArgs, (), (boardId))

struct UpdateBoardParentArgs {
  std::string boardId;
  std::optional<std::string> parentId;
};
BOOST_DESCRIBE_STRUCT(UpdateBoardParentArgs, (), (boardId, parentId))

struct SetBoardPlacementArgs {
  std::string boardId;
  std::optional<std::string> parentId;
  std::string sortKey;
  std::optional<std::vector<lib::SortKeyItem>> siblingKeys;
};
BOOST_DESCRIBE_STRUCT(SetBoardPlacementArgs, (), (boardId, parentId, sortKey, siblingKeys))

Task<Result<Answer>> delete_board_command(CommandContext& c, DeleteBoardArgs a) {
  auto done = delete_board(data_roots::roots_of(c.request), a.boardId);
  if (!done) co_return done.error();
  // Success carries no data, so the answer is null; a failure goes back as the error delete_board
  // gave.
  co_return Answer::null();
}

Task<Result<Answer>> update_board_parent_command(CommandContext& c, UpdateBoardParentArgs a) {
  auto done = update_board_parent(data_roots::roots_of(c.request), a.boardId, a.parentId);
  if (!done) co_return done.error();
  co_return Answer::null();
}

// The arguments are taken by value, so the coroutine frame owns them and may move from them; c
// stays a reference and has to outlive the task.
Task<Result<Answer>> set_board_placement_command(CommandContext& c, SetBoardPlacementArgs a) {
  PlacementRequest request{std::move(a.boardId), std::move(a.parentId), std::move(a.sortKey), {}};
  auto& items = a.siblingKeys;
  // An absent siblingKeys and an empty one give the same request, with no sibling keys. Otherwise
  // each item becomes an id and key pair, in the order sent and with duplicates kept.
  if (items) {
    request.sibling_keys.reserve(items->size());
    for (auto& item : *items)
      request.sibling_keys.emplace_back(std::move(item.id), std::move(item.sortKey));
  }
  auto done = set_board_placement(data_roots::roots_of(c.request), request);
  if (!done) co_return done.error();
  co_return Answer::null();
}

}  // namespace

// The template argument names the struct that the command's coroutine takes as its second
// parameter, so the two have to change together.
void register_board_tree_commands(lib::HandlerRegistry& r) {
  r.task<DeleteBoardArgs>("delete_board", delete_board_command);
  r.task<UpdateBoardParentArgs>("update_board_parent", update_board_parent_command);
  r.task<SetBoardPlacementArgs>("set_board_placement", set_board_placement_command);
}

}  // namespace quenza::storage
