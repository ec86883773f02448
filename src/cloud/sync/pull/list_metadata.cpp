#include "cloud/sync/pull/list_metadata.h"

#include "cloud/sync/pull/pull_bookkeeping.h"
#include "cloud/sync/pull/set_aside.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {

struct MetadataRecord {
  std::string id;
  const model::CloudBoard* row;
  std::optional<std::string> new_name;
  bool parent_change = false;
};

std::vector<MetadataRecord> build_records(const std::vector<model::CloudBoard>& rows,
                                          model::BoardList& list,
                                          const std::vector<std::string>& held_back) {
  std::vector<MetadataRecord> records;
  for (const auto& row : rows) {
    model::Board* local = match_local_board(list.boards, row);
    if (!local) continue;
    MetadataRecord r{local->id, &row, std::nullopt, false};
    if (local->syncVersion >= row.syncVersion) {
      auto base = list.cloudMetadataBaselines.find(local->id);
      bool has_base = base != list.cloudMetadataBaselines.end();
      if (row.name != local->name) {
        bool take = has_base ? local->name == base->second.name : local->synced;
        if (take) r.new_name = row.name;
      }
      if (row.parentId != local->parentId) {
        r.parent_change = has_base ? local->parentId == base->second.parentId : local->synced;
      }
    }
    if (contains(held_back, r.id)) continue;
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace

void apply_cloud_list_metadata(const data_roots::DataRoots& roots,
                               const std::vector<model::CloudBoard>& rows, model::BoardList& list,
                               const storage::SyncState& start_state,
                               const std::vector<std::string>& held_back, bool full_list_pull,
                               PullFailures& earlier, SyncResult& result) {
  using Kind = storage::BoardFileFailure::Kind;
  std::vector<MetadataRecord> records = build_records(rows, list, held_back);
  PullFailures own;
  std::vector<std::pair<std::string, std::string>> phase_failures;
  std::vector<std::string> applied, file_missing, nothing_to_apply;
  std::size_t updated = 0;

  for (const auto& r : records) {
    if (!r.new_name && !r.parent_change) {
      nothing_to_apply.push_back(r.id);
    } else {
      std::optional<std::string> failure;
      auto dir = roots.boards_dir();
      if (auto valid = security::validate_id(r.id, "board"); !valid) failure = valid.message();
      else if (!dir) failure = dir.message();
      else {
        auto file_lock = storage::lock_board_file(r.id);
        auto outcome = storage::read_board_file(*dir, r.id);
        if (std::holds_alternative<storage::BoardFileAbsent>(outcome)) {
          file_missing.push_back(r.id);
        } else if (auto* data = std::get_if<model::BoardData>(&outcome)) {
          bool changed = false;
          if (r.new_name && data->board.name != *r.new_name) {
            data->board.name = *r.new_name;
            changed = true;
          }
          if (r.parent_change && data->board.parentId != r.row->parentId) {
            data->board.parentId = r.row->parentId;
            changed = true;
          }
          if (changed) {
            data->board.updatedAt = storage::now_rfc3339();
            if (auto w = storage::write_board_file(*dir, *data); !w) failure = w.message();
            else storage::note_board_written(*data);
          }
          if (!failure) applied.push_back(r.id);
        } else {
          const auto& f = std::get<storage::BoardFileFailure>(outcome);
          auto count = start_state.boardMetadataUnparseableCounts.find(r.id);
          bool seen_before = count != start_state.boardMetadataUnparseableCounts.end() && count->second > 0;
          if (f.kind == Kind::TooLarge) {
            log::warn(kSyncLog,
                      "Board file for {} is too large for this app to open, so only the board list "
                      "was updated; the file was left untouched (#3285): {}",
                      r.id, f.message);
            own.too_large.push_back(r.id);
          } else if (f.kind == Kind::Unparseable && seen_before) {
            auto moved = set_aside_board_file(*dir, r.id);
            if (moved) {
              log::warn(kSyncLog,
                        "Board file for {} has been unparseable on {} pulls running and was set "
                        "aside as {} (#3285); the cloud copy will be downloaded in its place",
                        r.id, 2, moved->string());
              own.set_aside.emplace_back(r.id, moved->string());
            } else {
              failure = format("{} ({})", f.message, moved.message());
            }
          } else if (f.kind == Kind::Unparseable) {
            own.unparseable.push_back(r.id);
            failure = f.message;
          } else {
            failure = f.message;
          }
        }
      }
      if (failure) {
        phase_failures.emplace_back(r.id, *failure);
        continue;
      }
    }
    if (r.new_name || r.parent_change) {
      if (model::Board* b = storage::find_board_entry(list.boards, r.id)) {
        if (r.new_name) b->name = *r.new_name;
        if (r.parent_change) b->parentId = r.row->parentId;
        b->updatedAt = storage::now_rfc3339();
        ++updated;
        count_synced_board(result, r.id);
      }
    }
    list.cloudMetadataBaselines[r.id] = model::CloudMetadataBaseline{r.row->name, r.row->parentId};
  }
  if (updated > 0)
    log::info(kSyncLog, "Applied cloud list metadata (no sync_version bump) to {} board(s)", updated);

  // Everything the pull found, this phase's first.
  std::vector<std::pair<std::string, std::string>> set_aside = own.set_aside;
  set_aside.insert(set_aside.end(), earlier.set_aside.begin(), earlier.set_aside.end());
  std::vector<std::string> too_large = own.too_large;
  too_large.insert(too_large.end(), earlier.too_large.begin(), earlier.too_large.end());
  std::vector<std::string> unparseable = own.unparseable;
  unparseable.insert(unparseable.end(), earlier.unparseable.begin(), earlier.unparseable.end());

  for (const auto& [id, path] : set_aside) {
    std::string name = board_display_name(list, id);
    if (model::Board* b = storage::find_board_entry(list.boards, id)) b->syncVersion = 0;
    log::error(kSyncLog,
               "Board file for '{}' ({}) could not be read; it was set aside as {} and the cloud "
               "copy will be downloaded in its place (#3285)",
               name, id, path);
    result.quarantinedBoardFiles.push_back({id, name, "unparseable", path});
  }
  for (const auto& id : too_large) {
    std::string name = board_display_name(list, id);
    log::error(kSyncLog,
               "Board '{}' ({}) has a board file larger than this app will open, so it cannot be "
               "opened or synced. The file was left untouched (#3285)",
               name, id);
    result.oversizedBoardFiles.push_back({id, name});
  }
  std::vector<std::pair<std::string, std::string>> all_failures = phase_failures;
  all_failures.insert(all_failures.end(), earlier.refresh_failures.begin(), earlier.refresh_failures.end());

  MetadataRetryInput input;
  for (const auto& [id, _] : all_failures)
    if (!contains(unparseable, id)) input.metadata_failed.push_back(id);
  input.unparseable = unparseable;
  for (const auto& [id, _] : set_aside) input.set_aside.push_back(id);
  input.applied = applied;
  input.too_large = too_large;
  input.file_missing = file_missing;
  // A board whose full download failed did not have "nothing to apply": its
  // failure count must keep growing, or it would never stall.
  for (const auto& id : nothing_to_apply) {
    bool failed = false;
    for (const auto& [fid, _] : earlier.refresh_failures) failed |= fid == id;
    if (!failed) input.nothing_to_apply.push_back(id);
  }
  input.full_list_pull = full_list_pull;
  for (const auto& b : list.boards) input.board_ids.insert(b.id);
  if (auto dir = roots.boards_dir(); dir) {
    auto readable = [&](const std::string& id) {
      return std::holds_alternative<model::BoardData>(storage::read_board_file(*dir, id));
    };
    for (const auto& [id, _] : start_state.pendingBoardMetadataRefresh)
      if (readable(id)) input.readable_again.push_back(id);
    for (const auto& id : start_state.quarantinedBoardIds)
      if (readable(id)) input.readable_again.push_back(id);
  } else {
    log::warn(kSyncLog, "Could not check whether quarantined board files are back: {}", dir.message());
  }

  auto path = roots.sync_state_path();
  if (path) {
    MetadataRetryOutcome outcome;
    if (auto recorded = record_metadata_retry_state(*path, input); recorded) {
      outcome = std::move(*recorded);
    } else {
      log::error(kSyncLog, "Failed to record board metadata retry state (#3285): {}", recorded.message());
    }
    if (!input.readable_again.empty()) {
      std::string ids;
      for (const auto& id : input.readable_again) ids += (ids.empty() ? "" : ", ") + id;
      log::info(kSyncLog, "{} board file(s) are readable again; their refresh is no longer pending (#3285): {}",
                input.readable_again.size(), ids);
    }
    for (const auto& [id, error] : all_failures) {
      std::string name = board_display_name(list, id);
      if (contains(outcome.stalled, id)) {
        log::error(kSyncLog,
                   "Board '{}' ({}) has failed to take its cloud metadata {} times running: {}. It "
                   "no longer holds the pull watermark; its refresh is queued and a later pull takes "
                   "the full board list to retry it (#3285)",
                   name, id, 3, error);
        result.boardsWithStalledUpdates.push_back({id, name});
      } else {
        log::error(kSyncLog, "Failed to apply cloud metadata to board file {}: {}", id, error);
        push_sync_error(result, id, "board", "Failed to apply cloud board metadata: " + error, false);
      }
    }
    for (const auto& id : outcome.gave_up) {
      std::string name = board_display_name(list, id);
      log::error(kSyncLog,
                 "Giving up on refreshing board '{}' ({}) after {} full board-list pulls (#3285). It "
                 "is still reported as not up to date; nothing retries it until the cloud changes "
                 "that row again",
                 name, id, 10);
      bool listed = false;
      for (const auto& s : result.boardsWithStalledUpdates) listed |= s.boardId == id;
      if (!listed) result.boardsWithStalledUpdates.push_back({id, name});
    }
  }
  prune_metadata_baselines(list);
}

}  // namespace quenza::cloud::sync
