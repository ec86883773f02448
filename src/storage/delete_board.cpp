/*
 * Deletes a board locally and leaves a record from which a later sync can delete the cloud copy.
 * delete_board removes the file, then what is remembered about the board, then its boards.json
 * entry; the cloud id taken from that entry decides the target of the pending operation written to
 * sync-state.json. A failure in any step up to the queueing ends the call with that error, while
 * trouble in the final clearing of retry state is only logged.
 */
#include "storage/delete_board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/os_error.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "storage/sync_state.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

Result<void> remove_board_file(const fs::path& path) {
  struct stat st;
  // lstat looks at the path itself and does not follow a link, so a link whose target is gone is
  // still found here and unlinked below.
  if (::lstat(path.c_str(), &st) != 0) return ok();  // already gone
  // unlink, not remove: a folder in the file's place is a failure, not
  // something to delete.
  if (::unlink(path.c_str()) != 0) return files::os_failure("Failed to delete board file: ", errno);
  return ok();
}

// Removes the entries and the baseline; gives the cloud id the first entry
// had. A missing boards.json is nothing to update; one that cannot be read
// or parsed ends the delete rather than being replaced by a shorter list.
Result<std::optional<std::string>> remove_list_entry(const fs::path& root,
                                                     const std::string& board_id) {
  // Held from the read to the return, so that no other holder of this lock can change the list in
  // between and have its change overwritten by the older copy.
  auto lock = lock_boards_list();
  auto read = TRY(read_boards_list_at(root / data_roots::kBoardsListFile));
  if (!read) return std::optional<std::string>();
  model::BoardList& list = *read;
  // Copied out before the erase, because `entry` points into list.boards and is no longer usable
  // afterwards. An empty cloud id counts as none.
  std::optional<std::string> cloud_id;
  if (const model::Board* entry = find_board_entry(list.boards, board_id);
      entry && entry->cloudId && !entry->cloudId->empty())
    cloud_id = entry->cloudId;
  // Removes every entry with this id, so duplicates do not survive the delete.
  std::erase_if(list.boards, [&](const model::Board& b) { return b.id == board_id; });
  list.cloudMetadataBaselines.erase(board_id);
  auto written = files::atomic_write(root / data_roots::kBoardsListFile, serialize_board_list_pretty(list));
  if (!written) return fail_with("Failed to write boards.json: ", std::move(written).error());
  return cloud_id;
}

}  // namespace

// An empty cloud id is treated as absent and never becomes a target: "" with board "b1" gives "b1"
// when signed in and nothing when signed out.
std::optional<std::string> pending_delete_target(const std::optional<std::string>& cloud_id,
                                                 std::string_view board_id, bool signed_in) {
  if (cloud_id && !cloud_id->empty()) return cloud_id;
  if (signed_in) return std::string(board_id);
  return std::nullopt;
}

Result<void> queue_pending_board_delete(const fs::path& sync_state, const std::string& target_id) {
  bool appended = false;
  TRY(update_sync_state(sync_state, [&](SyncState& s) {
    // The time stamp takes no part in the comparison, so a repeated delete adds no second
    // operation however much later it comes.
    bool queued = std::any_of(s.pendingOperations.begin(), s.pendingOperations.end(),
                              [&](const PendingOperation& op) {
                                return op.operationType == "delete" && op.targetType == "board" &&
                                       op.targetId == target_id;
                              });
    if (queued) {
      files::log::debug(files::log::kStorage, "Pending delete for cloud board " + target_id +
                                    " already queued, skipping duplicate");
      return;
    }
    s.pendingOperations.push_back({"delete", "board", target_id, now_rfc3339(), std::nullopt});
    appended = true;
  }));
  // Reached only when the update succeeded, since TRY returns early on an error; the log line
  // therefore never announces an operation that was not stored.
  if (appended)
    files::log::info(files::log::kStorage, "Queued pending delete for cloud board " + target_id +
                                 " (will be processed on next sync)");
  return ok();
}

Result<void> clear_board_sync_retry_state(const fs::path& sync_state, std::string_view board_id) {
  return update_sync_state(sync_state, [&](SyncState& s) {
    std::string id(board_id);
    s.boardMetadataFailureCounts.erase(id);
    s.boardMetadataUnparseableCounts.erase(id);
    s.pendingBoardMetadataRefresh.erase(id);
    std::erase(s.quarantinedBoardIds, id);
  });
}

Result<void> delete_board(const data_roots::DataRoots& roots, std::string_view id) {
  // The id becomes part of a file path below, so it is checked before anything is built from it.
  TRY(security::validate_id(id, "board"));
  const std::string board_id(id);
  // These three paths are resolved before the first removal, so a failure here leaves the board
  // whole.
  fs::path boards = TRY(roots.boards_dir());
  fs::path root = TRY(roots.current_data_root());
  fs::path file = TRY(board_file_path(boards, board_id));
  TRY(remove_board_file(file));

  // Forgotten only once the file is gone: a failed unlink returns earlier and keeps the
  // bookkeeping of a board that still exists.
  forget_known_sync_version(board_id);
  forget_element_snapshot(board_id);
  forget_dirty_elements(board_id);

  std::optional<std::string> cloud_id = TRY(remove_list_entry(root, board_id));

  auto target = pending_delete_target(cloud_id, board_id, roots.current_user_id().has_value());
  if (target) {
    fs::path state_path = TRY(roots.sync_state_path());
    TRY(queue_pending_board_delete(state_path, *target));
  }

  // By now the board is gone and its cloud delete, if one was needed, is queued. Leftover retry
  // state is no reason to report the delete as failed, so problems from here on are warnings.
  auto state_path = roots.sync_state_path();
  if (!state_path) {
    files::log::warn(files::log::kStorage,
              "Could not locate sync-state.json after deleting a board: " + state_path.message());
    return ok();
  }
  auto cleared = clear_board_sync_retry_state(*state_path, board_id);
  if (!cleared)
    files::log::warn(files::log::kStorage, "Deleted board " + board_id +
                                 " but could not clear its sync retry state: " + cleared.message());
  return ok();
}

}  // namespace quenza::storage
