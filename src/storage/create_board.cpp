/*
 * Creates a board in three steps: prepare a record with a planned sort key, save its data, then
 * write the final keys into boards.json. NewBoard carries the plan from the first step to the
 * last. The save has to come before the last step, which reads boards.json again and gives no key
 * when the file is missing. A bad name or a failed save fails the creation, while trouble with the
 * sort key leaves a board without one.
 */
#include "storage/create_board.h"

#include "board_order/placement.h"
#include "board_order/viewer_order.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "storage/save_board.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

using board_order::BoardOrderEntry;
using board_order::KeyAssignment;

// A null leave_out keeps every board. With boards a, b and n and leave_out pointing to n, the
// result holds a and b in their list order.
std::vector<BoardOrderEntry> entries_of(const std::vector<model::Board>& boards,
                                        const std::string* leave_out) {
  std::vector<BoardOrderEntry> out;
  out.reserve(boards.size());
  for (const auto& b : boards)
    if (!leave_out || b.id != *leave_out) out.push_back(BoardOrderEntry::from_board(b));
  return out;
}

// The new board's key and the keys of keyless siblings, or nothing.
std::optional<board_order::FolderEndKey> mint_plan(const std::vector<model::Board>& boards,
                                                   const std::optional<std::string>& viewer,
                                                   bool is_template, const std::string* leave_out,
                                                   bool log_failure) {
  auto minted = board_order::mint_folder_end_sort_key(entries_of(boards, leave_out), viewer,
                                                      std::nullopt, is_template);
  if (minted) return std::move(minted).value();
  // The first attempt logs its failure. The second, made under the lock, stays quiet because the
  // first plan still supplies a key.
  if (log_failure)
    files::log::warn(files::log::kStorage, "No sort key for the new board (" + minted.error().display() +
                                 "); it will sort last in its folder");
  return std::nullopt;
}

// Writes the plan into boards.json. The key is minted again against the list
// as it is now, under the lock, so that boards created at the same moment
// get distinct keys; the first plan stands when that fails.
Result<std::string> write_sort_keys(const data_roots::DataRoots& roots, const model::Board& board,
                                    board_order::FolderEndKey plan) {
  // The root and the viewer are read before the lock: the user context's
  // lock is never taken while the boards.json lock is held.
  const fs::path root = TRY(roots.current_data_root());
  const auto viewer = roots.current_user_id();
  const fs::path path = root / data_roots::kBoardsListFile;
  auto lock = lock_boards_list();
  auto read = TRY(read_boards_list_at(path));
  if (!read) return fail("boards.json not found");
  model::BoardList list = std::move(*read);

  // The board may already be in the list by now, so its own entry is left out and it does not
  // count as its own sibling. A fresh plan replaces the old one whole, since its sibling keys were
  // worked out together with its key.
  if (auto fresh = mint_plan(list.boards, viewer, board.isTemplate.value_or(false), &board.id, false))
    plan = std::move(*fresh);
  std::vector<KeyAssignment> assignments = std::move(plan.sibling_keys);
  // The key is copied, not moved, because it is returned at the end.
  assignments.emplace_back(board.id, plan.key);
  board_order::apply_sort_key_assignments(list.boards, assignments);
  // Sorting follows the assignments, so that the order in the file reflects the new keys.
  board_order::sort_boards_for_viewer(list.boards, viewer);
  auto written = files::atomic_write(path, serialize_board_list_pretty(list));
  if (!written) return fail_with("Failed to write boards.json: ", std::move(written).error());
  return plan.key;
}

}  // namespace

Result<NewBoard> prepare_new_board(const data_roots::DataRoots& roots,
                                   const NewBoardRequest& request) {
  TRY(security::validate_board_name(request.name));

  NewBoard made;
  const auto viewer = roots.current_user_id();
  // Planning is optional here: with no data root or an unreadable list the plan stays empty and
  // creation goes on. A missing boards.json is different: it counts as an empty list, so a first
  // board can still get a key.
  if (auto root = roots.current_data_root()) {
    if (auto list = read_boards_list_at(*root / data_roots::kBoardsListFile))
      made.plan = mint_plan(*list ? (*list)->boards : std::vector<model::Board>{}, viewer,
                            request.is_template, nullptr, true);
  }

  model::Board& board = made.board;
  board.id = new_uuid_v4();
  board.name = request.name;
  board.createdAt = now_rfc3339();
  board.updatedAt = now_rfc3339();
  board.syncVersion = 1;
  board.synced = false;
  // Set only when true; an ordinary board leaves the field empty, which write_sort_keys reads as
  // false.
  if (request.is_template) board.isTemplate = true;
  return made;
}

model::BoardData new_board_data(const NewBoard& made) {
  model::BoardData data;
  data.board = made.board;
  return data;
}

model::Board finish_new_board(const data_roots::DataRoots& roots, NewBoard made) {
  model::Board board = std::move(made.board);
  // Without a plan no second attempt is made, even if boards.json could be read by now.
  if (!made.plan) return board;
  auto key = write_sort_keys(roots, board, std::move(*made.plan));
  if (!key) {
    files::log::warn(files::log::kStorage, "Board " + board.id + " was created without a sort key (" +
                                 key.message() +
                                 "); it will sort last in its folder until the next reorder or "
                                 "pull gives it one");
    return board;
  }
  // This is the key that was written, which can differ from the planned one when another board was
  // created in between.
  board.sortKey = std::move(key).value();
  board.placementPending = true;
  return board;
}

Result<model::Board> create_board(const data_roots::DataRoots& roots,
                                  const NewBoardRequest& request) {
  NewBoard made = TRY(prepare_new_board(roots, request));
  // new_board_data copies the record, so made is still whole for the last step. If the save fails,
  // the function returns here and no keys are written.
  TRY(save_board(roots, new_board_data(made)));
  return finish_new_board(roots, std::move(made));
}

}  // namespace quenza::storage
