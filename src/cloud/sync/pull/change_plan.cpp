/*
 * Sorts changed cloud rows into updates, new boards and conflicts, then secures the local work in
 * the conflicts before any update is written. Planning comes first and puts each conflict among
 * the updates as well. Preserving then walks the conflicts, copies what it can, and takes boards
 * it could not secure back out of the updates. The edit counters it records in the plan tell a
 * later write whether the file was saved again after the copy.
 */
#include "cloud/sync/pull/change_plan.h"

#include <algorithm>

#include "cloud/client/board_fetch.h"
#include "cloud/sync/conflict_copy.h"
#include "cloud/sync/pull/set_aside.h"
#include "cloud/sync/pull/upload_recovery.h"
#include "logging/log.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {

// The first board in list order that matches by either id wins. The test that the row has a cloud
// id matters: two empty optionals compare equal, so without it a row lacking one would match the
// first local board lacking one. The pointer is into the vector and holds only until that
// reallocates.
model::Board* match_local_board(std::vector<model::Board>& boards, const model::CloudBoard& row) {
  for (auto& b : boards) {
    if (row.cloudId && b.cloudId == row.cloudId) return &b;
    if (b.id == row.id) return &b;
  }
  return nullptr;
}

// Falls back to the id itself, so a message can still name a board the list does not hold.
std::string board_display_name(const model::BoardList& list, const std::string& id) {
  for (const auto& b : list.boards)
    if (b.id == id) return b.name;
  return id;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

namespace {

// The entry starts as synced at the row's version, so the same row planned again is neither an
// update nor a conflict. Its cloud id comes from the row's `id`, not from the row's `cloudId`.
model::Board placeholder_for(const model::CloudBoard& row, const std::string& now) {
  model::Board b;
  b.id = row.id;
  b.name = row.name;
  b.createdAt = now;
  b.updatedAt = row.updatedAt;
  b.parentId = row.parentId;
  b.userId = row.userId;
  b.sortKey = row.sortKey;
  b.cloudId = row.id;
  b.syncVersion = row.syncVersion;
  b.synced = true;
  if (row.isTemplate == true) b.isTemplate = true;
  return b;
}

// The cloud's version of the board is what this computer last sent. A
// failed fetch answers no, and the conflict goes the safe way, as a copy.
bool holds_own_upload(const CloudClient& client, const std::string& token, const model::BoardData& local,
                      const model::CloudBoard& row, const std::string& user_id) {
  auto fetched = fetch_board_data(client, token, row.cloudId.value_or(row.id));
  // Two ways to have nothing to compare: the fetch failed, or it succeeded and the cloud has no
  // such board.
  if (!fetched || !*fetched) return false;
  return cloud_holds_exactly(local, **fetched, user_id);
}

// A missing entry and a zero count both mean no earlier failure on record, so the current one
// counts as the first.
bool unparseable_before(const storage::SyncState& state, const std::string& id) {
  auto it = state.boardMetadataUnparseableCounts.find(id);
  return it != state.boardMetadataUnparseableCounts.end() && it->second > 0;
}

}  // namespace

PullPlan plan_changed_rows(std::vector<model::Board>& boards,
                           const std::vector<model::CloudBoard>& rows,
                           const storage::SyncState& start_state, const std::string& now) {
  PullPlan plan;
  for (const auto& row : rows) {
    model::Board* local = match_local_board(boards, row);
    if (!local) {
      plan.new_boards.push_back({placeholder_for(row, now), row});
      continue;
    }
    // An unsynced board at version 3 with a row at 5 goes into both lists: copied first, then
    // updated. A synced one at 3 is only updated, and one already at 5 goes into neither.
    if (!contains(start_state.quarantinedBoardIds, local->id) &&
        local->syncVersion < row.syncVersion && !local->synced) {
      log::warn(kSyncLog, "Conflict detected for board {}: local={}, remote={}", local->id,
                local->syncVersion, row.syncVersion);
      plan.conflicts.push_back({local->id, row});
    }
    if (row.syncVersion > local->syncVersion) plan.updates.push_back({local->id, row});
  }
  log::info(kSyncLog, "Sync download plan: {} updates, {} new boards, {} conflicts",
            plan.updates.size(), plan.new_boards.size(), plan.conflicts.size());
  return plan;
}

bool preserve_conflicts(const data_roots::DataRoots& roots, const CloudClient& client,
                        const std::string& token, PullPlan& plan, model::BoardList& list,
                        const storage::SyncState& start_state,
                        const std::optional<std::string>& viewer, PullFailures& failures,
                        SyncResult& result) {
  bool copied = false;
  for (const auto& [id, row] : plan.conflicts) {
    std::string error;
    {
      // Read before the file is loaded. If a save lands after the load, the counter moves from 4
      // to 5 and the later write sees the difference; read afterwards, 5 would be recorded for a
      // copy that lacks that save.
      const std::uint64_t edits_before_copy = storage::dirty_edit_counter(id);
      auto loaded = storage::load_board(roots, id);
      // Needs a known viewer for the comparison; without one the board is copied like any other
      // conflict.
      if (loaded && viewer && holds_own_upload(client, token, *loaded, row, *viewer)) {
        log::info(kSyncLog,
                  "Board {} already matches the cloud's version {} (an earlier upload whose answer never came "
                  "back); taking that version instead of making a conflict copy",
                  id, row.syncVersion);
        // The counter is recorded although no copy was made, so a save after this comparison is
        // still noticed before the cloud's version is written.
        plan.copied_at_edit.emplace_back(id, edits_before_copy);
        continue;
      }
      if (loaded) {
        ConflictCopy copy = make_conflict_copy(*loaded);
        // The copy's file is saved before the list names it, so a failed save leaves no entry
        // without a file. The ids are noted before the copy is moved into the list.
        if (auto saved = storage::save_board_file(roots, copy.data); saved) {
          plan.conflict_copies.emplace_back(id, copy.board.id);
          plan.copied_at_edit.emplace_back(id, edits_before_copy);
          SyncConflict conflict = add_conflict_copy_to_board_list(list, std::move(copy), viewer);
          conflict.remoteVersion = row.syncVersion;
          conflict.remoteModifiedAt = row.updatedAt;
          result.conflicts.push_back(std::move(conflict));
          copied = true;
          continue;
        } else {
          error = saved.message();
        }
      } else {
        error = loaded.message();
      }
    }
    auto dir = roots.boards_dir();
    std::optional<storage::BoardFileFailure> failure;
    std::optional<storage::BoardFileFailure::Kind> kind;
    // Reached only when the load or the save of the copy failed. The file is read again to learn
    // why, and the lock stays held through the setting aside, so the file judged here is the one
    // moved.
    auto file_lock = storage::lock_board_file(id);
    if (dir) {
      auto outcome = storage::read_board_file(*dir, id);
      // Stays empty when there is no boards directory or the file reads without a failure, for
      // instance when only saving the copy failed; such boards take the last branch and are held
      // back.
      if (auto* f = std::get_if<storage::BoardFileFailure>(&outcome)) kind = f->kind;
    }
    using Kind = storage::BoardFileFailure::Kind;
    if (kind == Kind::TooLarge) {
      log::error(kSyncLog,
                 "Board {} holds unpushed work in a file larger than this app will open, and the "
                 "cloud is ahead of it. The cloud copy is NOT being written over it, and no error "
                 "is recorded: no retry changes a file's size, so pinning the watermark on it "
                 "would stop every other board downloading (#3285)",
                 id);
      plan.held_back.push_back(id);
      failures.too_large.push_back(id);
    } else if (kind == Kind::Unparseable && !unparseable_before(start_state, id)) {
      log::warn(kSyncLog,
                "Board file for {} did not parse and no conflict copy could be made; holding the "
                "board back and reading it again next pull before setting it aside (#3285): {}",
                id, error);
      failures.unparseable.push_back(id);
      plan.held_back.push_back(id);
      push_sync_error(result, id, "board", "Failed to create a conflict copy: " + error, false);
    } else if (kind == Kind::Unparseable) {
      // `dir` has a value here, because a kind is only found by reading in it.
      auto moved = set_aside_board_file(*dir, id);
      if (moved) {
        log::error(kSyncLog,
                   "Board file for {} has been unparseable on {} pulls running and no conflict "
                   "copy could be made of it; it was set aside as {} and the cloud copy is being "
                   "downloaded in its place (#3285)",
                   id, 2, moved->string());
        // Not added to the held-back boards, so its update survives the erase below and the
        // cloud's content takes the place of the moved file.
        failures.set_aside.emplace_back(id, moved->string());
      } else {
        log::error(kSyncLog, "Could not set aside the unreadable board file for {}: {}", id,
                   moved.message());
        plan.held_back.push_back(id);
        push_sync_error(result, id, "board",
                        "Failed to set aside an unreadable board file: " + moved.message(), false);
      }
    } else {
      log::error(kSyncLog,
                 "Could not preserve a conflict copy of board {}: {}. The cloud copy is NOT being "
                 "written over it this cycle",
                 id, error);
      plan.held_back.push_back(id);
      failures.refresh_failures.emplace_back(id, error);
    }
  }
  // With updates for A, B and C and B held back, A and C remain. This must follow the loop, since
  // any conflict in it can add to the held-back boards.
  std::erase_if(plan.updates, [&](const PlannedUpdate& u) { return contains(plan.held_back, u.local_id); });
  return copied;
}

}  // namespace quenza::cloud::sync
