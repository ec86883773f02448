/*
 * Holds the decisions and the deletions behind orphan handling. The finding, splitting and
 * conflict functions change no board, while auto_delete_orphans and purge_revoked_boards remove
 * boards. Both of these shorten the in-memory list, write the merged list to disk and then delete
 * files, and an error before or during that write leaves the files in place. Trouble after the
 * write is logged or flagged in the summary, since the boards are already off the list.
 */
#include "cloud/sync/pull/orphans.h"

#include <algorithm>

#include "storage/stale_write_guard.h"
#include "board_purge/purge.h"
#include "cloud/sync/pull/board_list_merge.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Resolved before anything is deleted, so an unusable id or path is found while the board is still
// listed.
struct Target {
  std::string id, name;
  fs::path path;
};

// An orphan that fails either check is logged and left out. As the list is shortened by these
// targets, such a board stays listed and keeps its file.
std::vector<Target> deletion_targets(const std::vector<OrphanedBoard>& to_delete,
                                     const fs::path& boards_dir) {
  std::vector<Target> out;
  for (const auto& o : to_delete) {
    if (auto ok = security::validate_id(o.boardId, "board"); !ok) {
      log::error(kSyncLog, "Skipping auto-delete of orphan with invalid board_id '{}': {}",
                 o.boardId, ok.message());
      continue;
    }
    auto path = storage::board_file_path(boards_dir, o.boardId);
    if (!path) {
      log::error(kSyncLog, "Path validation failed for orphan board {}: {}", o.boardId,
                 path.message());
      continue;
    }
    out.push_back({o.boardId, o.boardName, *path});
  }
  return out;
}

}  // namespace

std::vector<OrphanedBoard> find_orphaned_boards(const std::vector<model::Board>& boards,
                                                const std::set<std::string>& cloud_ids,
                                                bool exact) {
  if (!exact) {
    log::warn(kSyncLog,
              "Skipping orphaned-board handling this cycle: the cloud board id set could not be "
              "proven complete (no exact count), and treating a possibly-truncated set as the "
              "whole cloud would report live boards as deleted");
    return {};
  }
  // A board without a cloud id was not linked to the cloud and cannot be an orphan. With cloud ids
  // {c1} and boards linked to c1, to c2 and to nothing, the one linked to c2 is returned. The
  // synced flag plays no part here; unsynced orphans are sorted out later.
  std::vector<OrphanedBoard> out;
  for (const auto& b : boards)
    if (b.cloudId && !cloud_ids.contains(*b.cloudId))
      out.push_back({b.id, b.name, *b.cloudId, std::nullopt});
  return out;
}

// Deletion needs the absence of every reason to keep. The tests run in a fixed order and the first
// match supplies the logged reason, so a board that is both quarantined and unsynced is logged as
// quarantined.
OrphanSplit partition_orphans_for_auto_delete(const std::vector<model::Board>& listed,
                                              const std::vector<OrphanedBoard>& orphans,
                                              const storage::SyncState& state) {
  OrphanSplit out;
  for (const auto& o : orphans) {
    auto it = std::find_if(listed.begin(), listed.end(),
                           [&](const model::Board& b) { return b.id == o.boardId; });
    // With no list entry there is no way to tell whether the board holds local work, so it is
    // kept.
    if (it == listed.end()) {
      out.keep.push_back(o);
      continue;
    }
    const model::Board& b = *it;
    // Stays null when no reason to keep the board is found, and that alone sends it to deletion.
    const char* why = nullptr;
    if (contains(state.quarantinedBoardIds, b.id))
      why = "its board file was set aside as unreadable and may hold work that was never uploaded (#3285)";
    else if (!b.synced)
      why = "it has local changes that were never uploaded";
    else if (contains(state.cloudDetachedBoardIds, b.id))
      why = "it is cloud-detached (#3203)";
    else if (std::any_of(state.pendingOperations.begin(), state.pendingOperations.end(),
                         [&](const storage::PendingOperation& op) {
                           // An operation may name the board by its local id in either field or by
                           // its cloud id as target; missing one of these forms would let a board
                           // with queued work be deleted.
                           return op.boardId == b.id || op.targetId == b.id ||
                                  (b.cloudId && op.targetId == *b.cloudId);
                         }))
      why = "it still has queued sync operations";
    if (why) {
      log::info(kSyncLog, "Keeping orphaned board '{}' ({}): {}", b.name, b.id, why);
      out.keep.push_back(o);
    } else {
      out.to_delete.push_back(o);
    }
  }
  return out;
}

RevokedSplit split_revoked_orphans(const std::vector<model::Board>& boards,
                                   std::vector<OrphanedBoard> orphans,
                                   const std::optional<std::string>& current_user) {
  RevokedSplit out;
  // Without a known user no board can be called another account's, so all of them stay ordinary
  // orphans and nothing is purged.
  if (!current_user) {
    out.orphans = std::move(orphans);
    return out;
  }
  // A board with no recorded owner is not counted as foreign. For user u1, a board of u2 goes to
  // revoked, while boards of u1 or without an owner stay orphans.
  std::set<std::string> foreign;
  for (const auto& b : boards)
    if (b.userId && *b.userId != *current_user) foreign.insert(b.id);
  for (auto& o : orphans)
    (foreign.contains(o.boardId) ? out.revoked : out.orphans).push_back(std::move(o));
  return out;
}

void attach_set_aside_file_names(std::vector<OrphanedBoard>& orphans,
                                 const std::vector<std::string>& quarantined_ids,
                                 const fs::path& boards_dir) {
  if (quarantined_ids.empty()) return;
  for (auto& o : orphans) {
    if (!contains(quarantined_ids, o.boardId)) continue;
    // The trailing part of the prefix keeps the live board file and other boards' files from
    // matching.
    const std::string prefix = "board-" + o.boardId + ".json.corrupt-";
    std::optional<std::string> newest;
    std::error_code ec;
    // The error code overloads keep an unreadable folder from throwing; the scan then ends and
    // what was found so far is used.
    for (fs::directory_iterator it(boards_dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // Newest means greatest as text, which holds as long as the suffixes sort in time order: of
      // suffixes 100 and 200 the second is chosen, but 9 would beat 10.
      if (name.rfind(prefix, 0) == 0 && (!newest || name > *newest)) newest = name;
    }
    // Left empty when no matching file was found, which also clears a value set before.
    o.quarantinedFile = newest;
  }
}

Result<std::size_t> auto_delete_orphans(const data_roots::DataRoots& roots,
                                        const fs::path& boards_dir, model::BoardList& base,
                                        model::BoardList& ours,
                                        const std::vector<OrphanedBoard>& to_delete) {
  // Targets are settled before the list is touched, so the entries erased below are exactly those
  // whose files are then deleted.
  std::vector<Target> targets = deletion_targets(to_delete, boards_dir);
  std::erase_if(ours.boards, [&](const model::Board& b) {
    return std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.id == b.id; });
  });
  // With nothing to delete the board list is not rewritten.
  if (targets.empty()) return std::size_t{0};
  // The list first: a crash after this leaves at worst an unlisted file,
  // never a listed board without its file.
  if (auto written = rebuild_merged_board_list(roots, base, ours); !written)
    return std::move(written).error();
  for (const auto& t : targets) {
    // Taken for one board at a time, so other boards' files are not blocked while this one is
    // removed.
    auto file_lock = storage::lock_board_file(t.id);
    std::error_code ec;
    // A file that is already gone is no error, and one that vanishes between this check and the
    // removal gives false without an error code, so it is not logged as a failure.
    if (fs::exists(t.path, ec)) {
      if (!fs::remove(t.path, ec) && ec)
        log::error(kSyncLog,
                   "Failed to auto-delete board file for {}: {}. The board is already out of "
                   "boards.json; the file is leaked until a board reuses its id.",
                   t.id, ec.message());
      storage::forget_dirty_elements(t.id);
    }
    log::info(kSyncLog, "Auto-deleted orphaned board '{}' ({})", t.name, t.id);
  }
  // The number of boards taken off the list, including those that had no file or whose file could
  // not be removed.
  return targets.size();
}

Result<RevokedPurge> purge_revoked_boards(const data_roots::DataRoots& roots, model::BoardList& base,
                                          model::BoardList& ours,
                                          const std::vector<OrphanedBoard>& revoked) {
  std::vector<std::string> ids, cloud_ids, survivors;
  for (const auto& o : revoked) {
    ids.push_back(o.boardId);
    cloud_ids.push_back(o.cloudId);
  }
  // Must come before the survivors are collected, otherwise the revoked boards would be handed to
  // the purge as boards to keep.
  std::erase_if(ours.boards, [&](const model::Board& b) { return contains(ids, b.id); });
  for (const auto& b : ours.boards) survivors.push_back(b.id);
  // Resolved before the list is written, so that a missing data root cannot leave boards.json
  // shortened with no purge to follow. The in-memory list is already shorter by then.
  auto root = roots.current_data_root();
  if (!root) return std::move(root).error();
  if (auto written = rebuild_merged_board_list(roots, base, ours); !written)
    return std::move(written).error();
  RevokedPurge summary;
  // The number of boards asked for, set before the purge runs, so it is filled in even when the
  // purge fails.
  summary.purged = ids.size();
  auto report = board_purge::purge_boards(*root, ids, survivors, cloud_ids);
  if (!report) {
    log::error(kSyncLog,
               "Revoked-board purge failed after boards.json was already shortened: {}. The "
               "boards are gone from the index; their files, images or queue entries may remain.",
               report.message());
    // Returned as a summary and not as an error, because the boards are already off the list. The
    // caller can then still report them as revoked and add a note about the failed sweep.
    summary.sweep_failed = true;
    return summary;
  }
  summary.images_deleted = report->images_deleted;
  summary.queued_ops_dropped = report->queued_ops_dropped;
  summary.pending_ops_dropped = report->pending_ops_dropped;
  summary.sweep_failed = report->sweep_failed;
  return summary;
}

std::vector<SyncConflict> deleted_remotely_conflicts(const std::vector<model::Board>& boards,
                                                     const std::vector<OrphanedBoard>& kept) {
  std::vector<SyncConflict> out;
  for (const auto& orphan : kept) {
    // Stays null when the orphan is no longer in the list, and no conflict is made for it.
    const model::Board* board = nullptr;
    for (const auto& b : boards)
      if (b.id == orphan.boardId) {
        board = &b;
        break;
      }
    // A synced orphan holds no local changes to choose about, so it gives no conflict and is
    // reported just as an orphan.
    if (board && !board->synced) out.push_back(deleted_remotely_conflict(*board));
  }
  return out;
}

// Describes the conflict without changing the board. A board at local version 7 gives local 7
// against remote -1, and the detection time is that of this call, so a conflict found again on a
// later pull carries a new one.
SyncConflict deleted_remotely_conflict(const model::Board& board) {
  SyncConflict c;
  c.boardId = board.id;
  c.type = "deleted_remotely";
  c.boardName = board.name;
  c.localVersion = board.syncVersion;
  c.remoteVersion = -1;  // the cloud holds no live version
  c.localModifiedAt = board.updatedAt;
  c.detectedAt = storage::now_rfc3339();
  c.resolution = "keep_local";  // nothing was changed here: the board waits as it is
  return c;
}

}  // namespace quenza::cloud::sync
