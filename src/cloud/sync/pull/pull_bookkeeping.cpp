/*
 * Carries a pull's findings over to the next pull by editing the stored sync state. One pass turns
 * what was seen of each board into retry counters, a refresh queue and a set-aside list, and
 * reports which boards stalled or were given up. Separate steps end cloud detachment, record the
 * order adoption and move the watermark forward. The stored state is changed by a read, an edit in
 * memory and a write, and results are answered only once that write has succeeded.
 */
#include "cloud/sync/pull/pull_bookkeeping.h"

#include <algorithm>
#include <limits>

#include "cloud/sync/timestamps.h"

namespace quenza::cloud::sync {
namespace {

using Counts = std::map<std::string, std::uint32_t>;

// A missing id counts as 0. The maximum is checked before adding, so the counter cannot wrap to 0,
// and the cap also lowers a larger stored value: 7 with cap 3 gives 3.
std::uint32_t incremented(const Counts& counts, const std::string& id, std::uint32_t cap) {
  auto it = counts.find(id);
  std::uint32_t old = it == counts.end() ? 0 : it->second;
  std::uint32_t next = old == std::numeric_limits<std::uint32_t>::max() ? old : old + 1;
  return std::min(next, cap);
}

void erase_all(std::vector<std::string>& list, const std::string& id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

template <class Keep>
void keep_only(Counts& counts, Keep&& keep) {
  std::erase_if(counts, [&](const auto& kv) { return !keep(kv.first); });
}

}  // namespace

// Clears and prunes before it counts, so this pull's failures land on top of the cleanup: an id in
// both `applied` and `metadata_failed` ends with a failure count of 1, not 0.
MetadataRetryOutcome apply_metadata_retry(storage::SyncState& s, const MetadataRetryInput& in) {
  MetadataRetryOutcome out;
  auto forget = [&](const std::string& id) {
    s.boardMetadataFailureCounts.erase(id);
    s.boardMetadataUnparseableCounts.erase(id);
    s.pendingBoardMetadataRefresh.erase(id);
    erase_all(s.quarantinedBoardIds, id);
  };
  for (const auto& id : in.applied) forget(id);
  for (const auto& id : in.readable_again) forget(id);
  // These boards lose their counters only. A queued refresh or set-aside mark stays, and a queued
  // refresh keeps later pulls on the full list.
  for (const auto* list : {&in.too_large, &in.file_missing, &in.nothing_to_apply})
    for (const auto& id : *list) {
      s.boardMetadataFailureCounts.erase(id);
      s.boardMetadataUnparseableCounts.erase(id);
    }
  auto listed = [&](const std::string& id) { return in.board_ids.contains(id); };
  keep_only(s.boardMetadataFailureCounts, listed);
  keep_only(s.boardMetadataUnparseableCounts, listed);
  keep_only(s.pendingBoardMetadataRefresh, listed);
  std::erase_if(s.quarantinedBoardIds, [&](const std::string& id) { return !listed(id); });

  // Taken before this pull queues anything, so a board queued below starts at 0 and is not aged in
  // the same pass.
  std::vector<std::string> queued_before;
  for (const auto& kv : s.pendingBoardMetadataRefresh) queued_before.push_back(kv.first);

  for (const auto& id : in.unparseable)
    s.boardMetadataUnparseableCounts[id] =
        incremented(s.boardMetadataUnparseableCounts, id, kUnparseableCap);
  for (const auto& id : in.metadata_failed) {
    std::uint32_t n = incremented(s.boardMetadataFailureCounts, id, kMetadataFailureThreshold);
    s.boardMetadataFailureCounts[id] = n;
    // Failures on three pulls running count 1, 2, 3 and stall the board on the third. The count
    // then stays at 3, so a further failure reports it again, while `try_emplace` leaves the age
    // of an already queued refresh alone.
    if (n >= kMetadataFailureThreshold) {
      out.stalled.push_back(id);
      s.pendingBoardMetadataRefresh.try_emplace(id, 0);
    }
  }
  for (const auto& id : in.set_aside) {
    s.boardMetadataFailureCounts.erase(id);
    s.boardMetadataUnparseableCounts.erase(id);
    s.pendingBoardMetadataRefresh.try_emplace(id, 0);
    if (!contains(s.quarantinedBoardIds, id)) s.quarantinedBoardIds.push_back(id);
  }
  if (in.full_list_pull) {
    for (const auto& id : queued_before) {
      auto it = s.pendingBoardMetadataRefresh.find(id);
      if (it == s.pendingBoardMetadataRefresh.end()) continue;
      if (it->second != std::numeric_limits<std::uint32_t>::max()) ++it->second;
      // An entry queued at 0 reaches 9 after nine full-list pulls and is kept; the tenth makes it
      // 10 and drops it with its counters. The set-aside mark is not touched here.
      if (it->second > kRefreshGiveUpAfter) {
        s.pendingBoardMetadataRefresh.erase(it);
        s.boardMetadataFailureCounts.erase(id);
        s.boardMetadataUnparseableCounts.erase(id);
        out.gave_up.push_back(id);
      }
    }
  }
  return out;
}

Result<MetadataRetryOutcome> record_metadata_retry_state(const std::filesystem::path& path,
                                                         const MetadataRetryInput& input) {
  MetadataRetryOutcome out;
  auto written = storage::update_sync_state(
      path, [&](storage::SyncState& s) { out = apply_metadata_retry(s, input); });
  if (!written) return std::move(written).error();
  return out;
}

void prune_metadata_baselines(model::BoardList& list) {
  std::set<std::string_view> ids;
  // The views point into the ids in `list.boards`, so the boards must not change while the set is
  // in use.
  for (const auto& b : list.boards) ids.insert(b.id);
  std::erase_if(list.cloudMetadataBaselines,
                [&](const auto& kv) { return !ids.contains(kv.first); });
}

std::vector<std::string> collect_resumed_detached_ids(
    const std::vector<model::Board>& boards, const std::vector<std::string>& detached_ids,
    const std::set<std::string>& cloud_ids, const std::optional<std::string>& current_user) {
  std::vector<std::string> resumed;
  for (const auto& id : detached_ids) {
    auto it = std::find_if(boards.begin(), boards.end(),
                           [&](const model::Board& b) { return b.id == id; });
    // A board with a cloud id resumes only when that id was listed and someone is signed in; one
    // without an owner counts as the current user's. An incomplete listing can only leave a board
    // detached, never resume it wrongly.
    bool resume = it == boards.end() || !it->cloudId ||
                  (!cloud_ids.empty() && cloud_ids.contains(*it->cloudId) && current_user &&
                   (!it->userId || *it->userId == *current_user));
    if (resume) resumed.push_back(id);
  }
  return resumed;
}

Result<std::size_t> clear_cloud_detached_ids(const std::filesystem::path& path,
                                             const std::vector<std::string>& ids) {
  std::size_t removed = 0;
  auto written = storage::update_sync_state(path, [&](storage::SyncState& s) {
    std::size_t before = s.cloudDetachedBoardIds.size();
    std::erase_if(s.cloudDetachedBoardIds,
                  [&](const std::string& id) { return contains(ids, id); });
    removed = before - s.cloudDetachedBoardIds.size();
  });
  if (!written) return std::move(written).error();
  return removed;
}

Result<void> mark_board_order_adopted(const std::filesystem::path& path) {
  return storage::update_sync_state(path,
                                    [](storage::SyncState& s) { s.boardOrderAdopted = true; });
}

std::optional<std::string> latest_cloud_updated_at(const std::vector<model::CloudBoard>& rows) {
  const std::string* latest = nullptr;
  for (const auto& row : rows)
    if (!latest || compare_timestamps(row.updatedAt, *latest) > 0) latest = &row.updatedAt;
  if (!latest) return std::nullopt;
  return *latest;
}

Result<std::optional<std::string>> advance_pull_watermark(
    const std::filesystem::path& path, const std::optional<std::string>& candidate, bool hold) {
  // Held from the read to the write, so no other holder can move the watermark between the
  // comparison and the store.
  auto lock = storage::lock_sync_state();
  auto state = storage::read_sync_state(path);
  if (!state) return std::move(state).error();
  if (!candidate || hold) return std::optional<std::string>();
  std::string next = watermark_for(*candidate);
  // With a candidate of 12:00:30 the next mark is 12:00:00; a stored mark of 12:00:00 or later
  // stays and nothing is written.
  if (state->lastPullWatermark && compare_timestamps(*state->lastPullWatermark, next) >= 0)
    return std::optional<std::string>();
  state->lastPullWatermark = next;
  auto written = storage::write_sync_state(path, *state);
  if (!written) return std::move(written).error();
  return std::optional<std::string>(std::move(next));
}

}  // namespace quenza::cloud::sync
