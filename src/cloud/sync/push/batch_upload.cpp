/*
 * Picks the unsynced boards that may be uploaded and sends them level by level, folders ahead of
 * their contents. select_boards_to_upload filters the list, then upload_boards starts one detached
 * task per board, which waits for a permit, calls sync_board_to_cloud and stores what came of it
 * in its own slot of a shared BatchState. A channel signal tells upload_boards that a slot is
 * filled, and it waits for a whole level before starting the next. The slots are folded into the
 * run's SyncResult after the last level, so the tasks themselves leave that result alone.
 */
#include "cloud/sync/push/batch_upload.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <set>

#include "cloud/sync/push/board_push.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/sync_progress.h"
#include "logging/log.h"
#include "logging/format.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"

namespace quenza::cloud::sync {
namespace {


template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  for (auto& x : from) to.push_back(std::move(x));
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// Shared by upload_boards and its tasks through a shared_ptr, so it outlives a detached task that
// is still unwinding after its last signal. Each task writes just the slot at its own index, which
// is why the vectors need no lock but must have their full size before the first task starts.
struct BatchState {
  explicit BatchState(std::size_t n) : outcomes(n) {}
  runtime::FifoSemaphore permits{kBoardUploadConcurrency};
  std::atomic<std::uint64_t> completed{0};
  std::vector<std::optional<Result<SyncResult>>> outcomes;
  std::vector<std::string> panics;
  runtime::Channel<std::size_t> done;
};

// The task keeps a reference to env, so upload_boards may not return before it has received a
// signal from each task it started.
runtime::Task<void> upload_board_task(const PushEnvironment& env, std::string board_id, std::size_t index,
                                      std::shared_ptr<BatchState> batch, std::uint64_t total) {
  auto permit = co_await batch->permits.acquire();
  std::optional<Result<SyncResult>> outcome;
  std::string panic;
  try {
    // The 1 is the permit count handed on to the board's picture upload. An exception leaves
    // outcome empty, which later marks the board as stopped rather than refused.
    outcome.emplace(co_await sync_board_to_cloud(env, board_id, 1));
  } catch (const std::exception& e) {
    panic = format("the upload of board {} stopped: {}", board_id, e.what());
  } catch (...) {
    panic = format("the upload of board {} stopped", board_id);
  }
  // fetch_add answers the old value, so the first of three boards to end reports 1 of 3. Failed
  // boards count too, and the progress still reaches the total.
  std::uint64_t current = batch->completed.fetch_add(1) + 1;
  emit_sync_progress(env.emit, "upload", current, total, board_id);
  permit.release();
  if (outcome)
    batch->outcomes[index] = std::move(outcome);
  else
    batch->panics[index] = panic.empty() ? "the upload stopped" : panic;
  // Sent after the slot is written, because the receiver takes the signal to mean that the slot
  // can be read.
  batch->done.try_send(index);
}

// For each board to upload, how many of its enclosing folders are uploaded
// in the same batch (0 when none is).
std::vector<std::size_t> folder_depths(const PushEnvironment& env, const std::vector<std::string>& board_ids) {
  std::vector<std::size_t> depth(board_ids.size(), 0);
  auto list = storage::load_boards_list(env.roots);
  // Without the list all depths stay 0 and the boards go up as a single level.
  if (!list) return depth;
  std::set<std::string, std::less<>> uploading(board_ids.begin(), board_ids.end());
  for (std::size_t i = 0; i < board_ids.size(); ++i) {
    // Stops a parent cycle: if A and B name each other as parent, A counts B, meets itself again
    // and ends with depth 1.
    std::set<std::string, std::less<>> seen{board_ids[i]};
    const auto* entry = storage::find_board_entry(list->boards, board_ids[i]);
    // The walk ends at the first parent outside the batch. With C in B in A and just A and C
    // uploading, C gets 0.
    while (entry && entry->parentId && uploading.contains(*entry->parentId) && seen.insert(*entry->parentId).second) {
      ++depth[i];
      entry = storage::find_board_entry(list->boards, *entry->parentId);
    }
  }
  return depth;
}

}  // namespace

void merge_sync_result(SyncResult& t, SyncResult p) {
  // Counts that name no board add up; a named board counts once over the run.
  t.itemsSynced += p.itemsSynced - std::min<std::uint64_t>(p.itemsSynced, p.syncedBoardIds.size());
  for (const auto& id : p.syncedBoardIds) count_synced_board(t, id);
  t.boardsDeleted += p.boardsDeleted;
  t.boardsAutoDeleted += p.boardsAutoDeleted;
  t.deferred += p.deferred;
  // A board deleted in the cloud while edited here is met by the pull and
  // again by its push: one conflict.
  for (auto& c : p.conflicts)
    if (std::none_of(t.conflicts.begin(), t.conflicts.end(), [&](const SyncConflict& x) {
          // The copy's id is compared as well, so two conflicts of one board with different copies
          // both stay.
          return x.boardId == c.boardId && x.type == c.type && x.conflictCopyId == c.conflictCopyId;
        }))
      t.conflicts.push_back(std::move(c));
  append(t.errors, p.errors);
  append(t.orphanedBoards, p.orphanedBoards);
  append(t.autoDeletedBoards, p.autoDeletedBoards);
  append(t.revokedBoards, p.revokedBoards);
  append(t.quarantinedBoardFiles, p.quarantinedBoardFiles);
  append(t.boardsWithStalledUpdates, p.boardsWithStalledUpdates);
  append(t.oversizedBoardFiles, p.oversizedBoardFiles);
  append(t.rejectedImages, p.rejectedImages);
  t.autoDeleteOrphanedBoardsEnabled = t.autoDeleteOrphanedBoardsEnabled || p.autoDeleteOrphanedBoardsEnabled;
  t.orphanCheckSkipped = t.orphanCheckSkipped || p.orphanCheckSkipped;
  if (!p.success) t.success = false;
}

std::vector<std::string> find_oversized_board_files(const std::filesystem::path& boards_dir,
                                                    const std::vector<std::string>& board_ids) {
  std::vector<std::string> out;
  for (const auto& id : board_ids) {
    auto path = storage::board_file_path(boards_dir, id);
    if (!path) continue;
    std::error_code ec;
    auto size = std::filesystem::file_size(*path, ec);
    // A file of exactly 134217728 bytes still passes. A file whose size cannot be read is not
    // listed, so its board remains a candidate.
    if (!ec && size > kMaxUploadBoardFileBytes) out.push_back(id);
  }
  return out;
}

UploadSelection select_boards_to_upload(const PushEnvironment& env, const model::BoardList& list,
                                        const storage::SyncState& state, SyncResult& result) {
  std::vector<std::string> candidates;
  for (const auto& b : list.boards)
    if (!b.synced) candidates.push_back(b.id);
  std::vector<std::string> oversized;
  if (auto dir = env.roots.boards_dir(); !dir)
    log::warn(kSyncLog, "Could not check board file sizes before the upload: {}", dir.message());
  else
    oversized = find_oversized_board_files(*dir, candidates);
  std::set<std::string, std::less<>> excluded(state.cloudDetachedBoardIds.begin(), state.cloudDetachedBoardIds.end());
  excluded.insert(state.quarantinedBoardIds.begin(), state.quarantinedBoardIds.end());
  excluded.insert(oversized.begin(), oversized.end());
  UploadSelection s;
  // Keeps the list's order; each candidate lands in exactly one of the two vectors.
  for (auto& id : candidates) (excluded.contains(id) ? s.skipped : s.upload).push_back(id);
  // Sizes were checked for all candidates, so a detached or quarantined board with an oversized
  // file is reported here too.
  for (const auto& id : oversized) {
    const auto* entry = storage::find_board_entry(list.boards, id);
    result.oversizedBoardFiles.push_back(BoardRef{id, entry ? entry->name : std::string()});
  }
  if (!oversized.empty())
    log::error(kSyncLog,
               "{} board(s) hold unpushed work in a file larger than this app will open, so they cannot be uploaded "
               "and are being skipped (#3285): {}",
               oversized.size(), join(oversized));
  return s;
}

runtime::Task<void> upload_boards(const PushEnvironment& env, const std::vector<std::string>& board_ids,
                                  SyncResult& result) {
  // Also keeps max_element below from being dereferenced on an empty range.
  if (board_ids.empty()) co_return;
  const std::uint64_t total = board_ids.size();
  log::info(kSyncLog, "Batch syncing {} boards (concurrency: {})", total, kBoardUploadConcurrency);
  emit_sync_progress(env.emit, "upload", 0, total, std::nullopt);
  auto batch = std::make_shared<BatchState>(board_ids.size());
  batch->panics.resize(board_ids.size());
  // A folder goes up before the boards in it: the cloud refuses a board
  // whose parent it does not hold yet, and that refusal would move the board
  // out of its folder.
  std::vector<std::size_t> depth = folder_depths(env, board_ids);
  std::size_t deepest = *std::max_element(depth.begin(), depth.end());
  for (std::size_t level = 0; level <= deepest; ++level) {
    std::size_t started = 0;
    for (std::size_t i = 0; i < board_ids.size(); ++i)
      if (depth[i] == level) {
        runtime::spawn_detached(upload_board_task(env, board_ids[i], i, batch, total), "board upload");
        ++started;
      }
    // With depths 0, 1, 0 the first level starts two tasks and takes two signals before the third
    // board starts. A folder that failed does not hold back its contents.
    for (std::size_t received = 0; received < started; ++received) co_await batch->done.receive();
  }
  // Folding follows the order of board_ids, not the order in which the uploads ended.
  for (std::size_t i = 0; i < board_ids.size(); ++i) {
    const std::string& id = board_ids[i];
    if (!batch->outcomes[i]) {
      push_sync_error(result, id, "task", "Task panicked: " + batch->panics[i], false);
      continue;
    }
    auto& outcome = *batch->outcomes[i];
    if (outcome) {
      // Most refusals by the cloud arrive here as well, as errors inside a SyncResult; the branch
      // below takes calls that ended without one, such as when no push session opened.
      merge_sync_result(result, std::move(*outcome));
      log::debug(kSyncLog, "Batch sync completed for board: {}", id);
    } else {
      push_sync_error(result, id, "board", outcome.message(), false);
    }
  }
}

}  // namespace quenza::cloud::sync
