/*
 * Brings the cloud's board order into the local list in two steps. The first gives boards the
 * checked keys of their rows and uses `placementPending` to mark local keys the cloud has yet to
 * take. The second, run on request, makes keys for the viewer's boards that have no keyed row,
 * fitting them between keyed neighbours in list order, and marks them pending too. Rows are
 * checked as a whole first, so one refused key stops the step before it changes a board.
 */
#include "cloud/sync/pull/cloud_sort_keys.h"

#include <map>
#include <set>

#include "board_order/sort_keys.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/pull/remote_sort_key.h"
#include "logging/log.h"

namespace quenza::cloud::sync {
namespace {

using model::Board;
using KeyMap = std::map<std::string, std::optional<std::string>>;

// Rows are looked up by row id, which is the board's cloud id where it has one; an empty cloud id
// counts as none.
std::string lookup_key(const Board& b) {
  return b.cloudId && !b.cloudId->empty() ? *b.cloudId : b.id;
}

// A board without an owner counts as the viewer's. One with an owner does not when no viewer is
// known.
bool is_viewers(const Board& b, const std::optional<std::string>& viewer) {
  if (!b.userId || b.userId->empty()) return true;
  return viewer && *viewer == *b.userId;
}

// The rows' checked keys by row id, or the first refusal.
board_order::SortKeyResult<KeyMap> checked_keys(const std::vector<model::CloudBoard>& rows,
                                                bool keyed_only) {
  KeyMap keys;
  for (const auto& row : rows) {
    auto key = check_remote_sort_key(row);
    if (!key) return key.error();
    // Otherwise a row without a key stays in the map as an empty value, which lets the caller tell
    // a cloud board without a key from a board with no row in this pull.
    if (keyed_only && !key.value()) continue;
    keys[row.id] = key.value();
  }
  return keys;
}

void apply_keys(model::BoardList& list, const std::vector<model::CloudBoard>& rows,
                const std::optional<std::string>& viewer, SyncResult& result) {
  auto keys = checked_keys(rows, false);
  if (!keys) {
    std::string e = keys.error().display();
    log::error(kSyncLog, "Failed to apply cloud sort keys: {}", e);
    push_sync_error(result, "cloud", "board", "Failed to apply cloud board order: " + e, false);
    return;
  }
  // Collected before the loop, which clears and sets these marks as it goes, so the exemption does
  // not depend on the order of the boards.
  std::set<std::string> pending;
  for (const auto& b : list.boards)
    if (b.placementPending == true) pending.insert(b.id);
  std::size_t applied = 0, local_only = 0;
  for (Board& b : list.boards) {
    std::optional<std::string> remote = b.sortKey;
    auto entry = keys.value().find(lookup_key(b));
    bool exempt = pending.count(b.id) || (b.cloudId && pending.count(*b.cloudId));
    // A board at "a1" whose row says "a5" takes "a5", but while its placement is pending it keeps
    // "a1", so a move not yet pushed is not undone.
    if (entry != keys.value().end() && entry->second && !exempt) remote = entry->second;
    if (remote != b.sortKey) {
      b.sortKey = remote;
      b.placementPending.reset();
      ++applied;
      count_synced_board(result, b.id);
      continue;
    }
    if (entry == keys.value().end()) continue;
    // The cloud now holds the same key as the pending board, so there is nothing left to offer.
    if (entry->second && entry->second == b.sortKey && b.placementPending == true) {
      b.placementPending.reset();
    } else if (!entry->second && b.sortKey && is_viewers(b, viewer) && b.placementPending != true) {
      b.placementPending = true;
      ++local_only;
    }
  }
  if (applied > 0) log::info(kSyncLog, "Applied cloud sort keys to {} board(s)", applied);
  if (local_only > 0)
    log::info(kSyncLog, "{} board(s) have a local sort key the cloud does not; the next push offers them",
              local_only);
}

// Boards are ordered among others with the same owner, parent and template state, so new keys are
// made separately for each such group.
struct GroupKey {
  std::optional<std::string> owner, parent;
  bool is_template;
  bool operator==(const GroupKey&) const = default;
};

// The new keys of the adoption by board id, or why it failed.
Result<std::map<std::string, std::string>> adoption_keys(const std::vector<Board>& boards,
                                                         const std::vector<model::CloudBoard>& rows,
                                                         const std::optional<std::string>& viewer) {
  auto keys = checked_keys(rows, true);
  if (!keys) return fail(keys.error().display());
  std::vector<GroupKey> order;
  std::vector<std::vector<const Board*>> groups;
  for (const Board& b : boards) {
    if (!is_viewers(b, viewer)) continue;
    // Empty strings are brought to the same form as missing values, so a board with an empty
    // parent falls in with those that have none.
    GroupKey g{b.userId && !b.userId->empty() ? b.userId : viewer,
               b.parentId && !b.parentId->empty() ? b.parentId : std::nullopt, b.isTemplate == true};
    std::size_t i = 0;
    while (i < order.size() && !(order[i] == g)) ++i;
    if (i == order.size()) {
      order.push_back(g);
      groups.emplace_back();
    }
    groups[i].push_back(&b);
  }
  std::map<std::string, std::string> assigned;
  for (const auto& group : groups) {
    // Take a group of A, B keyed "m", C, D, E keyed "t", and F. A gets a key below "m", C and D
    // get keys between "m" and "t", and F gets one above "t". `run` gathers the unkeyed boards
    // until the next keyed one closes it.
    std::optional<std::string> lower;
    std::vector<const Board*> run;
    auto flush = [&](const std::optional<std::string>& upper) -> Result<void> {
      if (run.empty()) return ok();
      board_order::OptKey lo;
      board_order::OptKey hi;
      if (lower) lo = *lower;
      // Cloud keys may run against the list's order: after "t" a next key of "m" leaves no room
      // between them, so the upper bound is dropped and the run goes after "t".
      if (upper && !(lower && *upper <= *lower)) hi = *upper;
      auto made = board_order::generate_n_sort_keys(lo, hi, static_cast<std::int64_t>(run.size()));
      if (!made) return fail(made.error().display());
      // Keys come back in the order of the run, one for each board. An id met twice keeps its
      // first key.
      for (std::size_t i = 0; i < run.size(); ++i)
        if (!assigned.count(run[i]->id)) assigned[run[i]->id] = made.value()[i];
      run.clear();
      return ok();
    };
    for (const Board* b : group) {
      auto entry = keys.value().find(lookup_key(*b));
      if (entry == keys.value().end()) {
        run.push_back(b);
        continue;
      }
      TRY(flush(entry->second));
      lower = entry->second;
    }
    // The boards after the last keyed one have no upper bound.
    TRY(flush(std::nullopt));
  }
  return assigned;
}

}  // namespace

bool apply_cloud_sort_keys(model::BoardList& list, const std::vector<model::CloudBoard>& rows,
                           bool adopt_order, const std::optional<std::string>& viewer,
                           bool sort_key_column_missing, SyncResult& result) {
  std::vector<Board> before;
  if (adopt_order) before = list.boards;
  if (!sort_key_column_missing) apply_keys(list, rows, viewer, result);
  if (!adopt_order) return false;
  Result<std::map<std::string, std::string>> keyed =
      sort_key_column_missing ? Result<std::map<std::string, std::string>>(
                                    fail("this database has no boards.sort_key column yet"))
                              : adoption_keys(before, rows, viewer);
  if (!keyed) {
    log::warn(kSyncLog, "Could not adopt cloud board order (will retry next pull): {}", keyed.message());
    // The keys already taken from the rows stay in the list; only the adoption is answered as not
    // done.
    return false;
  }
  std::size_t count = 0;
  for (const auto& [id, key] : *keyed) {
    for (Board& b : list.boards) {
      if (b.id != id) continue;
      b.sortKey = key;
      // Marks the new key for the next push, and keeps a later pull from replacing it until the
      // cloud's key is the same.
      b.placementPending = true;
      ++count;
      break;
    }
  }
  // Keys made here for boards the cloud had no order for: nothing came from
  // the cloud or went to it, so no board is brought up to date by it.
  if (count > 0) log::info(kSyncLog, "Adopted cloud board order: keyed {} local board(s)", count);
  // True even when no board needed a key, since the adoption is then complete as well.
  return true;
}

}  // namespace quenza::cloud::sync
