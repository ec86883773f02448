/*
 * Settles an upload that the cloud refused because its version of the board had moved on. The
 * cloud board is fetched first, then the board as it now stands on disk becomes a conflict copy,
 * and after that the cloud version is written over the original, so an error before the last step
 * leaves the local board where it was. The board's file lock spans the re-read, the copy and the
 * overwrite, and the boards list lock is taken inside it for the copy's entry.
 */
#include "cloud/sync/push/upload_conflict.h"

#include <limits>

#include "cloud/client/board_fetch.h"
#include "cloud/sync/pull/pull_state.h"
#include "logging/format.h"
#include "cloud/sync/pull/board_writes.h"
#include "cloud/sync/conflict_copy.h"
#include "cloud/sync/element_format.h"
#include "logging/log.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {
}

// The copy's file is written before its list entry, so the list does not name a copy whose file
// failed to be written. If the list step fails, the error goes back to the caller and the file
// stays without an entry.
Result<SyncConflict> create_conflict_copy_holding_lock(const std::filesystem::path& root,
                                                       const std::filesystem::path& boards_dir,
                                                       const std::optional<std::string>& viewer,
                                                       const model::BoardData& source) {
  ConflictCopy copy = make_conflict_copy(source);
  TRY(write_board_noting(boards_dir, copy.data));
  // Taken now because the copy is moved away below and the log line still needs its id.
  std::string copy_id = copy.board.id;
  SyncConflict conflict;
  {
    // Load, change and save share one lock, so an entry saved by another holder of this lock in
    // between cannot be overwritten.
    auto lock = storage::lock_boards_list();
    auto list = TRY(storage::load_boards_list_in(root));
    conflict = add_conflict_copy_to_board_list(list, std::move(copy), viewer);
    TRY(storage::save_boards_list_in(root, list, viewer));
  }
  log::info(kSyncLog, "Created conflict copy: {} -> {}", source.board.id, copy_id);
  return conflict;
}

runtime::Task<Result<void>> handle_upload_conflict(const PushEnvironment& env, const CloudClient& client,
                                                   const std::string& access_token, model::BoardData& board,
                                                   const ImageFieldSnapshot& snapshot, SyncResult& result,
                                                   std::int64_t expected, std::int64_t actual) {
  const std::string local_id = board.board.id;
  const std::string cloud_id = board.board.cloudId ? *board.board.cloudId : local_id;
  log::warn(kSyncLog,
            "Upload conflict for board {}: expected sync_version={}, actual={}. Pulling remote, then creating a "
            "conflict copy.",
            local_id, expected, actual);
  // The lambda borrows locals by reference, which holds because the coroutine waits here until it
  // has run.
  auto fetched = co_await runtime::run_blocking([&] { return fetch_board_data(client, access_token, cloud_id); });
  if (!fetched) {
    std::string text = fmt_cloud_error(fetched.error());
    log::error(kSyncLog, "Failed to pull remote board {} after upload conflict: {}", local_id, text);
    co_return fail(format("Pull failed after upload conflict for board {}: {}", local_id, text));
  }
  std::optional<model::BoardData> remote;
  // A successful fetch can still be empty: the cloud no longer has the board. The copy is then
  // made all the same, but the board itself stays as it is.
  if (!*fetched) {
    log::warn(kSyncLog, "Board {} not found in cloud after upload conflict (expected={}, actual={})", local_id,
              expected, actual);
  } else {
    remote = cloud_board_to_local((*fetched)->first, (*fetched)->second);
    // The local id makes the cloud version land in the same board file.
    remote->board.id = local_id;
    remote->board.cloudId = cloud_id;
    remote->board.updatedAt = storage::now_rfc3339();
    // Pictures are fetched before the board lock is taken, so saves do not wait for the network.
    if (env.download_images) co_await env.download_images(client, access_token, *remote);
  }

  auto root = env.roots.current_data_root();
  if (!root) co_return std::move(root).error();
  auto boards_dir = data_roots::boards_dir_in(*root);
  if (!boards_dir) co_return std::move(boards_dir).error();
  std::optional<std::string> viewer = env.roots.current_user_id();

  // From the re-read to the write of the cloud version no save of this
  // board can land: whatever the user saved is in the copy or still here.
  auto lock = storage::lock_board_file(local_id);
  auto merged = merge_into_current_board_file(*boards_dir, board, snapshot);
  if (!merged) co_return fail(format("Failed to read board {} for its conflict copy: {}", local_id, merged.message()));
  if (merged->kind == MergeOutcome::Kind::FileMissing) {
    log::info(kSyncLog, "Board {} was deleted during the sync; no conflict copy, remote not applied", local_id);
    co_return ok();
  }
  // The copy takes the merged file contents when there was something to merge, otherwise the board
  // in memory.
  const model::BoardData& source = merged->kind == MergeOutcome::Kind::Merged ? merged->data : board;
  auto conflict = create_conflict_copy_holding_lock(*root, *boards_dir, viewer, source);
  if (!conflict)
    co_return fail(format("Failed to create conflict copy for board {}: {}", local_id, conflict.message()));
  if (actual > std::numeric_limits<std::int32_t>::max() || actual < std::numeric_limits<std::int32_t>::min()) {
    log::warn(kSyncLog, "Saturating remote_version for board {}: actual={} exceeds i32 range", local_id, actual);
    // The conflict's field has 32 bits: a plain cast of 3000000000 would give -1294967296, so
    // 2147483647 is stored.
    conflict->remoteVersion = std::numeric_limits<std::int32_t>::max();
  } else {
    conflict->remoteVersion = static_cast<std::int32_t>(actual);
  }
  conflict->remoteModifiedAt.reset();
  conflict->localVersion = source.board.syncVersion;
  // Recorded before the overwrite, so the conflict is reported even if that write fails.
  result.conflicts.push_back(std::move(*conflict));

  if (!remote) co_return ok();
  if (auto written = write_board_noting(*boards_dir, *remote); !written) {
    log::error(kSyncLog, "Failed to write pulled remote board {} after upload conflict: {}", local_id,
               written.message());
    co_return ok();
  }
  lock.unlock();
  if (auto listed = update_board_list_entry(env.roots, *remote); !listed)
    log::warn(kSyncLog, "Failed to update board list after upload conflict pull for {}: {}", local_id,
              listed.message());
  log::info(kSyncLog, "Pulled remote board {} (sync_version={}) after upload conflict", local_id,
            remote->board.syncVersion);
  // Replaced only once the file holds the same version; the earlier returns leave the caller's
  // board as it was passed in.
  board = std::move(*remote);
  co_return ok();
}

}  // namespace quenza::cloud::sync
