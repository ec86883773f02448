/*
 * Takes cloud renames and folder moves into boards that need no full download. Rows are first
 * turned into records by comparing cloud, local and baseline values; a record then goes into the
 * board file, and after that into the in-memory board list and the baseline. A record that fails
 * at the file skips both later steps, so the old baseline stays and the same comparison can find
 * the change again. Failures gathered here are joined with those of the earlier phases, then drive
 * the retry record and the user-facing result. The board list is changed in memory here and not
 * written to disk.
 */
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

// The pointer refers into the caller's rows, so a record must not outlive that vector. An empty
// new_name means the local name stays. The folder has a flag instead of a value of its own, since
// the new parent is read from the row when it is applied.
struct MetadataRecord {
  std::string id;
  const model::CloudBoard* row;
  std::optional<std::string> new_name;
  bool parent_change = false;
};

// Decides what to take without changing anything yet. A row with no local board yields no record,
// and neither does a held-back board. A board with nothing to take still yields a record, because
// its baseline has to be brought up to the cloud's values.
std::vector<MetadataRecord> build_records(const std::vector<model::CloudBoard>& rows,
                                          model::BoardList& list,
                                          const std::vector<std::string>& held_back) {
  std::vector<MetadataRecord> records;
  for (const auto& row : rows) {
    model::Board* local = match_local_board(list.boards, row);
    if (!local) continue;
    MetadataRecord r{local->id, &row, std::nullopt, false};
    // A row with a higher version than the local board has changed in more than its list metadata,
    // so neither field is taken from it here. With local version 5, a row at 5 or 4 is compared
    // and a row at 6 gives an empty record.
    if (local->syncVersion >= row.syncVersion) {
      auto base = list.cloudMetadataBaselines.find(local->id);
      bool has_base = base != list.cloudMetadataBaselines.end();
      if (row.name != local->name) {
        // A local name equal to the baseline was not changed on this device, so the cloud's name
        // wins. With baseline "Plans", local "Plans" and cloud "Roadmap", the name is taken; with
        // local "My plans" it is kept as a local rename. Without a baseline there is nothing to
        // compare with, and the synced flag decides instead.
        bool take = has_base ? local->name == base->second.name : local->synced;
        if (take) r.new_name = row.name;
      }
      if (row.parentId != local->parentId) {
        // The folder is judged separately from the name, so a board renamed here and moved in the
        // cloud keeps its local name and still takes the new folder.
        r.parent_change = has_base ? local->parentId == base->second.parentId : local->synced;
      }
    }
    // Leaving the board out altogether also keeps its baseline as it was, which an empty record
    // would overwrite.
    if (contains(held_back, r.id)) continue;
    records.push_back(std::move(r));
  }
  return records;
}

// What taking the records in found, for the report and the retry bookkeeping.
struct MetadataPass {
  // Board files this phase could not use, kept apart from the earlier phases' until
  // report_unusable_files joins the two.
  PullFailures own;
  std::vector<std::pair<std::string, std::string>> failures;  // id, reason
  // A board counts as applied even when its file already held the values and was not rewritten.
  std::vector<std::string> applied, file_missing, nothing_to_apply;
  // Counts changed entries in the board list, not written files: a missing or oversized file does
  // not stop its list entry from being updated.
  std::size_t updated = 0;
};

// A board file that cannot be read: too large is left alone, unparseable on a
// second pull running is set aside for the cloud copy. A failure text when
// the board did not take its metadata.
std::optional<std::string> unreadable_board_file(const std::filesystem::path& dir, const std::string& id,
                                                 const storage::BoardFileFailure& f,
                                                 const storage::SyncState& start_state, PullFailures& own) {
  using Kind = storage::BoardFileFailure::Kind;
  // The count is the one from the start of this pull, so a failure noted during this pull cannot
  // count as the second. With no count or 0, the unparseable file is reported as a failure and
  // stays in place; with 1 or more it is moved away.
  auto count = start_state.boardMetadataUnparseableCounts.find(id);
  bool seen_before = count != start_state.boardMetadataUnparseableCounts.end() && count->second > 0;
  if (f.kind == Kind::TooLarge) {
    log::warn(kSyncLog,
              "Board file for {} is too large for this app to open, so only the board list "
              "was updated; the file was left untouched (#3285): {}",
              id, f.message);
    own.too_large.push_back(id);
    // No failure text means the caller goes on to update the list entry and the baseline, so the
    // new name shows even though the file keeps the old one.
    return std::nullopt;
  }
  if (f.kind == Kind::Unparseable && seen_before) {
    auto moved = set_aside_board_file(dir, id);
    // When the move fails the board counts as an ordinary failure, with both messages joined, and
    // its id is not added to this phase's unparseable ones.
    if (!moved) return format("{} ({})", f.message, moved.message());
    log::warn(kSyncLog,
              "Board file for {} has been unparseable on {} pulls running and was set "
              "aside as {} (#3285); the cloud copy will be downloaded in its place",
              id, 2, moved->string());
    own.set_aside.emplace_back(id, moved->string());
    // Counts as handled: the baseline moves on, and report_unusable_files later resets the version
    // for the boards listed in set_aside.
    return std::nullopt;
  }
  if (f.kind == Kind::Unparseable) own.unparseable.push_back(id);
  return f.message;
}

// The record's name and folder into its board file, under the file's lock.
// A failure text when the board did not take them.
std::optional<std::string> take_into_board_file(const data_roots::DataRoots& roots, const MetadataRecord& r,
                                                const storage::SyncState& start_state, MetadataPass& pass) {
  auto dir = roots.boards_dir();
  if (auto valid = security::validate_id(r.id, "board"); !valid) return valid.message();
  if (!dir) return dir.message();
  // Held until the function returns, so that the read, the change and the write form one step for
  // others who take the same lock. The id has been validated before it is used for the lock and
  // the file.
  auto file_lock = storage::lock_board_file(r.id);
  auto outcome = storage::read_board_file(*dir, r.id);
  if (std::holds_alternative<storage::BoardFileAbsent>(outcome)) {
    // A missing file is no failure. The list entry and the baseline still take the cloud's values,
    // and the retry bookkeeping is told separately.
    pass.file_missing.push_back(r.id);
    return std::nullopt;
  }
  auto* data = std::get_if<model::BoardData>(&outcome);
  if (!data)
    return unreadable_board_file(*dir, r.id, std::get<storage::BoardFileFailure>(outcome), start_state, pass.own);
  bool changed = false;
  // Compared with the file's own value, since the file may differ from the list. A file that
  // already agrees is not rewritten and keeps its updatedAt.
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
    // A failed write returns before the board is noted as written or listed as applied, and the
    // caller then leaves the list entry and baseline alone.
    if (auto w = storage::write_board_file(*dir, *data); !w) return w.message();
    storage::note_board_written(*data);
  }
  pass.applied.push_back(r.id);
  return std::nullopt;
}

// Each record into its file and the board list; the baseline becomes the
// cloud's values unless the file failed to take them.
MetadataPass take_records(const data_roots::DataRoots& roots, const std::vector<MetadataRecord>& records,
                          model::BoardList& list, const storage::SyncState& start_state, SyncResult& result) {
  MetadataPass pass;
  for (const auto& r : records) {
    // Such a record touches no file but still reaches the baseline update below.
    if (!r.new_name && !r.parent_change) {
      pass.nothing_to_apply.push_back(r.id);
    } else if (auto failure = take_into_board_file(roots, r, start_state, pass)) {
      pass.failures.emplace_back(r.id, *failure);
      continue;
    }
    if (r.new_name || r.parent_change) {
      // The list entry is looked up by id again and may be absent; then nothing is counted as
      // updated, though the baseline is still stored.
      if (model::Board* b = storage::find_board_entry(list.boards, r.id)) {
        if (r.new_name) b->name = *r.new_name;
        if (r.parent_change) b->parentId = r.row->parentId;
        b->updatedAt = storage::now_rfc3339();
        ++pass.updated;
        count_synced_board(result, r.id);
      }
    }
    // Stored even when a local value was kept. With local "My plans" and cloud "Roadmap", the
    // baseline becomes "Roadmap"; local still differs from it, so a later cloud name does not
    // overwrite the local rename.
    list.cloudMetadataBaselines[r.id] = model::CloudMetadataBaseline{r.row->name, r.row->parentId};
  }
  if (pass.updated > 0)
    log::info(kSyncLog, "Applied cloud list metadata (no sync_version bump) to {} board(s)", pass.updated);
  return pass;
}

// Joins two lists without removing duplicates; the order decides what is logged and reported
// first.
template <typename T>
std::vector<T> this_phase_first(const std::vector<T>& own, const std::vector<T>& earlier) {
  std::vector<T> all = own;
  all.insert(all.end(), earlier.begin(), earlier.end());
  return all;
}

// The board files the pull could not use, this phase's first, reported in
// the result; a set-aside board forgets its version so the cloud copy comes.
PullFailures report_unusable_files(const PullFailures& own, const PullFailures& earlier, model::BoardList& list,
                                   SyncResult& result) {
  PullFailures all;
  all.set_aside = this_phase_first(own.set_aside, earlier.set_aside);
  all.too_large = this_phase_first(own.too_large, earlier.too_large);
  all.unparseable = this_phase_first(own.unparseable, earlier.unparseable);
  for (const auto& [id, path] : all.set_aside) {
    std::string name = board_display_name(list, id);
    // At version 0, a row of version 1 or higher passes as newer than the local board, so it is no
    // longer treated as a mere metadata change.
    if (model::Board* b = storage::find_board_entry(list.boards, id)) b->syncVersion = 0;
    log::error(kSyncLog,
               "Board file for '{}' ({}) could not be read; it was set aside as {} and the cloud "
               "copy will be downloaded in its place (#3285)",
               name, id, path);
    result.quarantinedBoardFiles.push_back({id, name, "unparseable", path});
  }
  // Oversized files keep their version, as a new download is not wanted for them. Unparseable
  // files are not reported in this function; this phase's reach the user through the failure
  // texts.
  for (const auto& id : all.too_large) {
    std::string name = board_display_name(list, id);
    log::error(kSyncLog,
               "Board '{}' ({}) has a board file larger than this app will open, so it cannot be "
               "opened or synced. The file was left untouched (#3285)",
               name, id);
    result.oversizedBoardFiles.push_back({id, name});
  }
  return all;
}

// What the retry bookkeeping learns from this pull.
MetadataRetryInput retry_input(const data_roots::DataRoots& roots, const MetadataPass& pass,
                               const PullFailures& unusable, const PullFailures& earlier,
                               const std::vector<std::pair<std::string, std::string>>& all_failures,
                               const model::BoardList& list, const storage::SyncState& start_state,
                               bool full_list_pull) {
  MetadataRetryInput input;
  // An unparseable board also has a failure text, so it is left out here and handed over in its
  // own list, to keep one failure from being counted under two headings.
  for (const auto& [id, _] : all_failures)
    if (!contains(unusable.unparseable, id)) input.metadata_failed.push_back(id);
  input.unparseable = unusable.unparseable;
  for (const auto& [id, _] : unusable.set_aside) input.set_aside.push_back(id);
  input.applied = pass.applied;
  input.too_large = unusable.too_large;
  input.file_missing = pass.file_missing;
  // A board whose full download failed did not have "nothing to apply": its
  // failure count must keep growing, or it would never stall.
  for (const auto& id : pass.nothing_to_apply) {
    bool failed = false;
    for (const auto& [fid, _] : earlier.refresh_failures) failed |= fid == id;
    if (!failed) input.nothing_to_apply.push_back(id);
  }
  input.full_list_pull = full_list_pull;
  // Taken after the records were applied, so it holds the ids of the pull's current board list.
  for (const auto& b : list.boards) input.board_ids.insert(b.id);
  if (auto dir = roots.boards_dir(); dir) {
    // Existence is not enough: the file has to read as a whole board, so one that is present but
    // still broken or too large does not count as back.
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
  return input;
}

// The retry bookkeeping recorded in sync-state.json, and what it decided
// (stalled boards, boards given up on) reported.
void record_and_report_retries(const data_roots::DataRoots& roots, const MetadataRetryInput& input,
                               const std::vector<std::pair<std::string, std::string>>& all_failures,
                               const model::BoardList& list, SyncResult& result) {
  auto path = roots.sync_state_path();
  if (!path) return;
  // Stays empty when the state cannot be recorded. No board then counts as stalled, and each
  // failure is reported as a sync error.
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
    // A stalled board goes into the stalled list and gets no sync error, while a board below the
    // limit gets the error and is not listed as stalled here.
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
    // A board can be stalled and given up on in the same pull; this check keeps it from being
    // listed twice.
    bool listed = false;
    for (const auto& s : result.boardsWithStalledUpdates) listed |= s.boardId == id;
    if (!listed) result.boardsWithStalledUpdates.push_back({id, name});
  }
}

}  // namespace

// The order matters. Records are built while the list still holds the old local values, and taking
// them in fills the pass that the report reads. The retry input needs the joined failures and
// files, and the baselines are pruned last so that entries added in this call are covered too.
void apply_cloud_list_metadata(const data_roots::DataRoots& roots,
                               const std::vector<model::CloudBoard>& rows, model::BoardList& list,
                               const storage::SyncState& start_state,
                               const std::vector<std::string>& held_back, bool full_list_pull,
                               PullFailures& earlier, SyncResult& result) {
  MetadataPass pass = take_records(roots, build_records(rows, list, held_back), list, start_state, result);
  PullFailures unusable = report_unusable_files(pass.own, earlier, list, result);
  auto all_failures = this_phase_first(pass.failures, earlier.refresh_failures);
  auto input = retry_input(roots, pass, unusable, earlier, all_failures, list, start_state, full_list_pull);
  record_and_report_retries(roots, input, all_failures, list, result);
  prune_metadata_baselines(list);
}

}  // namespace quenza::cloud::sync
