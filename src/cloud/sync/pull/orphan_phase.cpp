/*
 * Works through local boards whose cloud id was not in the listing, in steps that each shrink the
 * set. Boards of another account are split off and purged, then the rest may be auto-deleted, and
 * what remains is reported as orphaned, with conflicts for unsynced boards. An empty listing on a
 * device with synced cloud boards is taken as a failed read and blocks both kinds of removal. A
 * failed purge is recorded and the pull goes on, while a failed auto-delete ends it.
 */
#include "cloud/sync/pull/orphan_phase.h"

#include "cloud/sync/pull/orphans.h"
#include "logging/log.h"
#include "storage/boards_list_file.h"

namespace quenza::cloud::sync {

Result<void> handle_orphans(const data_roots::DataRoots& roots, model::BoardList& base,
                            model::BoardList& list, const std::set<std::string>& cloud_ids,
                            bool exact, SyncResult& result) {
  std::vector<OrphanedBoard> orphans = find_orphaned_boards(list.boards, cloud_ids, exact);
  // Without an exact count the orphan list is empty, so the function returns early and this flag
  // tells the caller that no check took place.
  if (!exact) result.orphanCheckSkipped = true;
  bool empty_listing = false;
  if (cloud_ids.empty()) {
    // One synced board with a cloud id is enough to make an empty listing suspect. With unsynced
    // or purely local boards alone the empty set is accepted as it is.
    for (const auto& b : list.boards) empty_listing |= b.synced && b.cloudId.has_value();
    if (empty_listing) {
      result.orphanCheckSkipped = true;
      log::error(kSyncLog,
                 "The cloud returned NO board ids while this device holds synced cloud boards; "
                 "treating that as a failed read rather than a deleted library -- no board will be "
                 "removed this cycle");
    }
  }
  // Returns before the sync state is read, so the auto-delete setting is not copied into the
  // result on this path.
  if (orphans.empty()) return ok();
  log::info(kSyncLog, "Detected {} orphaned board(s) (deleted in cloud but still local)", orphans.size());
  for (const auto& o : orphans)
    log::info(kSyncLog, "  Orphaned: '{}' (local={}, cloud={})", o.boardName, o.boardId, o.cloudId);

  // Ownership is sorted out before auto-delete, so boards of another account do not depend on the
  // user's auto-delete setting.
  if (!empty_listing) {
    RevokedSplit split = split_revoked_orphans(list.boards, std::move(orphans), roots.current_user_id());
    orphans = std::move(split.orphans);
    if (!split.revoked.empty()) {
      log::info(kSyncLog, "Purging {} board(s) owned by another account that are no longer readable",
                split.revoked.size());
      auto purged = purge_revoked_boards(roots, base, list, split.revoked);
      if (!purged) {
        log::error(kSyncLog, "Failed to purge revoked boards: {}", purged.message());
        // After a failed purge the boards are no longer among the orphans and are not listed as
        // revoked; this error is what reports them.
        push_sync_error(result, "purge", "board", "Failed to purge: " + purged.message(), false);
      } else {
        log::info(kSyncLog,
                  "Purged {} revoked board(s) ({} images deleted, {} queued ops and {} pending ops dropped)",
                  split.revoked.size(), purged->images_deleted, purged->queued_ops_dropped,
                  purged->pending_ops_dropped);
        if (purged->sweep_failed) {
          log::error(kSyncLog,
                     "A post-deletion sweep failed for the revoked boards; their queued or pending "
                     "operations may not have been dropped");
          push_sync_error(result, "purge", "board",
                          "Revoked boards were removed, but a follow-up sweep failed", false);
        }
        result.revokedBoards = split.revoked;
      }
    }
  }

  auto path = roots.sync_state_path();
  if (!path) return std::move(path).error();
  // Loaded after the purge, so the auto-delete decision below rests on the state as the purge left
  // it.
  auto state = storage::load_sync_state(*path);
  if (!state) return std::move(state).error();
  result.autoDeleteOrphanedBoardsEnabled = state->autoDeleteOrphanedBoards;

  std::vector<OrphanedBoard> remaining = std::move(orphans);
  if (state->autoDeleteOrphanedBoards && empty_listing) {
    log::warn(kSyncLog,
              "Auto-delete is on, but the cloud id set came back empty while synced cloud boards "
              "are present -- keeping all {} orphan(s) and warning instead",
              remaining.size());
  } else if (state->autoDeleteOrphanedBoards && !remaining.empty()) {
    // The decision uses boards.json as it is on disk now, not the pull's working list. A board
    // marked there as having local changes is kept even if the working list still calls it synced.
    auto loaded = storage::load_boards_list(roots);
    if (!loaded) return std::move(loaded).error();
    OrphanSplit split = partition_orphans_for_auto_delete(loaded->boards, remaining, *state);
    log::info(kSyncLog,
              "Auto-deleting {} orphaned board(s) and keeping {} with local work (autoDeleteOrphanedBoards=true)",
              split.to_delete.size(), split.keep.size());
    auto dir = roots.boards_dir();
    if (!dir) return std::move(dir).error();
    auto removed = auto_delete_orphans(roots, *dir, base, list, split.to_delete);
    if (!removed) return std::move(removed).error();
    result.boardsAutoDeleted += *removed;
    remaining = std::move(split.keep);
    // A board still in the list was not removed, for example because its id failed validation, so
    // it goes back to the orphans instead of being reported as deleted.
    for (auto& o : split.to_delete) {
      if (storage::find_board_entry(list.boards, o.boardId)) remaining.push_back(std::move(o));
      else result.autoDeletedBoards.push_back(std::move(o));
    }
  }
  if (auto dir = roots.boards_dir(); dir && !state->quarantinedBoardIds.empty())
    attach_set_aside_file_names(remaining, state->quarantinedBoardIds, *dir);
  // A listing that came back empty proves no deletion: those orphans may be
  // a failed read, and no choice is asked of the user for them.
  if (!empty_listing)
    for (auto& conflict : deleted_remotely_conflicts(list.boards, remaining))
      result.conflicts.push_back(std::move(conflict));
  // Moved last, because the file names and the conflicts above are worked out from the remaining
  // orphans.
  result.orphanedBoards = std::move(remaining);
  return ok();
}

}  // namespace quenza::cloud::sync
