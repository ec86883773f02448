// What a pull decides from the changed cloud rows before it touches a file:
// which boards are updates, new boards or conflicts, and how the cloud's
// board order lands in the local list.
#include <gtest/gtest.h>

#include "board_order/sort_keys.h"
#include "cloud/sync/pull/change_plan.h"
#include "cloud/sync/pull/cloud_sort_keys.h"

namespace quenza::cloud::sync {
namespace {

using model::Board;
using model::CloudBoard;

// Checks the two decisions a pull takes in memory, with no files involved. plan_changed_rows sorts
// changed cloud rows into updates, new boards and conflicts by comparing versions and local edits;
// apply_cloud_sort_keys then brings the cloud's keys into a board list and marks the boards that
// must offer their own. The small builders here make local boards, cloud rows and lists with just
// the fields these decisions read, so each test states only what differs.
Board local(std::string id, int version, bool synced, std::optional<std::string> cloud_id = std::nullopt) {
  Board b;
  b.id = std::move(id);
  b.name = b.id;
  b.syncVersion = version;
  b.synced = synced;
  b.cloudId = std::move(cloud_id);
  return b;
}

CloudBoard row(std::string id, int version, std::optional<std::string> sort_key = std::nullopt) {
  CloudBoard r;
  // The id is set first because the name is built from it; the parameter has been moved from by
  // then. The "Cloud " prefix makes the row's name differ from a local board's, so a test can tell
  // which side a name came from.
  r.id = std::move(id);
  r.name = "Cloud " + r.id;
  r.syncVersion = version;
  r.updatedAt = "2026-12-01T10:00:00+00:00";
  r.sortKey = std::move(sort_key);
  return r;
}

TEST(PullPlan, ClassifiesEachRowByVersionsAndLocalEdits) {
  struct Case {
    const char* what;
    int local_version;
    bool local_synced;
    bool quarantined;
    int cloud_version;
    bool update, conflict;
  };
  // An update needs a cloud version above the local one: 5 over 3 qualifies, 5 over 5 or 6 does
  // not. A conflict needs unsynced local edits as well, and a quarantined board never raises one
  // here, since its local content was already set aside.
  const Case cases[] = {
      {"synced and behind: update only", 3, true, false, 5, true, false},
      {"unsynced and behind: conflict and update", 3, false, false, 5, true, true},
      {"set aside, unsynced and behind: update only", 3, false, true, 5, true, false},
      {"unsynced at the same version: nothing", 5, false, false, 5, false, false},
      {"ahead of the cloud: nothing", 6, true, false, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Board> boards{local("b", c.local_version, c.local_synced)};
    storage::SyncState state;
    if (c.quarantined) state.quarantinedBoardIds.push_back("b");
    // The last argument only supplies the creation time of new boards, and no case here makes one,
    // so any text will do.
    PullPlan plan = plan_changed_rows(boards, {row("b", c.cloud_version)}, state, "now");
    EXPECT_EQ(plan.updates.size(), c.update ? 1u : 0u);
    EXPECT_EQ(plan.conflicts.size(), c.conflict ? 1u : 0u);
    EXPECT_TRUE(plan.new_boards.empty());
  }
}

TEST(PullPlan, NewBoardsTakeTheRowAndMatchingPrefersTheEarlierBoard) {
  CloudBoard fresh = row("fresh", 4, "a3");
  fresh.parentId = "folder";
  fresh.userId = "owner";
  // An explicit false in the row ends up as no value on the local board, checked below.
  fresh.isTemplate = false;
  // The first board whose cloud id or id matches wins.
  CloudBoard known = row("cloud-1", 9);
  known.cloudId = "cloud-1";
  // The row fits both boards, the first by its cloud id and the second by its own id. List order
  // decides, so only "local-1" is updated, from version 1 to 9.
  std::vector<Board> boards{local("local-1", 1, true, "cloud-1"), local("cloud-1", 1, true)};
  PullPlan plan = plan_changed_rows(boards, {known, fresh}, storage::SyncState{}, "2026-12-27T00:00:00+00:00");
  ASSERT_EQ(plan.updates.size(), 1u);
  EXPECT_EQ(plan.updates[0].local_id, "local-1");
  ASSERT_EQ(plan.new_boards.size(), 1u);
  const Board& b = plan.new_boards[0].board;
  EXPECT_EQ(b.id, "fresh");
  // The row carries no separate cloud id, so its own id serves as both the local id and the cloud
  // id.
  EXPECT_EQ(b.cloudId, "fresh");
  EXPECT_EQ(b.name, "Cloud fresh");
  EXPECT_EQ(b.parentId, "folder");
  EXPECT_EQ(b.userId, "owner");
  EXPECT_EQ(b.sortKey, "a3");
  EXPECT_EQ(b.syncVersion, 4);
  EXPECT_TRUE(b.synced);
  EXPECT_FALSE(b.isTemplate.has_value());
  // The creation time is the time passed to the planner, while the update time comes from the row.
  EXPECT_EQ(b.createdAt, "2026-12-27T00:00:00+00:00");
  EXPECT_EQ(b.updatedAt, "2026-12-01T10:00:00+00:00");
}

model::BoardList list_of(std::vector<Board> boards) {
  model::BoardList l;
  l.boards = std::move(boards);
  return l;
}

Board keyed(std::string id, std::optional<std::string> key, std::optional<std::string> user = std::nullopt) {
  Board b = local(std::move(id), 1, true);
  // The cloud id equals the board's id, so a row built with the same id finds this board.
  b.cloudId = b.id;
  b.sortKey = std::move(key);
  b.userId = std::move(user);
  return b;
}

TEST(CloudSortKeys, CloudKeysApplyAndBoardsTheCloudLacksOfferTheirs) {
  Board pending = keyed("pending", "a5", "me");
  // A pending board whose key differs from the cloud's: its local placement has yet to be pushed
  // and must survive the pull.
  pending.placementPending = true;
  auto list = list_of({keyed("moved", "a1", "me"), keyed("keyless", "a2", "me"), keyed("theirs", "a3", "other"),
                       pending});
  SyncResult result;
  // The first flag asks for adoption of the cloud order and the last one says that the cloud has
  // no sort key column; both are off here. The list itself is not rearranged, so the indexes below
  // still name the same boards.
  apply_cloud_sort_keys(list, {row("moved", 1, "a9"), row("keyless", 1), row("theirs", 1), row("pending", 1, "a7")},
                        false, "me", false, result);
  EXPECT_EQ(list.boards[0].sortKey, "a9");
  EXPECT_FALSE(list.boards[0].placementPending.has_value());
  // The cloud has no key for the viewer's board: it offers its own next push.
  EXPECT_EQ(list.boards[1].sortKey, "a2");
  EXPECT_EQ(list.boards[1].placementPending, true);
  // Another account's board is not offered.
  EXPECT_FALSE(list.boards[2].placementPending.has_value());
  // A board still offering its place keeps its key against the cloud's.
  EXPECT_EQ(list.boards[3].sortKey, "a5");
  EXPECT_EQ(list.boards[3].placementPending, true);
  // Only "moved" took a key from the cloud. Marking "keyless" as pending does not count as a
  // synced item.
  EXPECT_EQ(result.itemsSynced, 1u);
  EXPECT_TRUE(result.errors.empty());

  // Once the cloud carries the board's own key, it is no longer pending.
  apply_cloud_sort_keys(list, {row("pending", 2, "a5")}, false, "me", false, result);
  EXPECT_FALSE(list.boards[3].placementPending.has_value());
}

TEST(CloudSortKeys, AnInvalidCloudKeyChangesNothingAndIsAnError) {
  auto list = list_of({keyed("a", "a1"), keyed("b", "a2")});
  auto before = list;
  SyncResult result;
  // The row for "a" has a good key, yet it must not be applied either: one bad key refuses the
  // whole set, so the list never holds half of a cloud order.
  apply_cloud_sort_keys(list, {row("a", 1, "a5"), row("b", 1, "not-a-key")}, false, "me", false, result);
  EXPECT_EQ(list, before);
  ASSERT_EQ(result.errors.size(), 1u);
  // The error belongs to the order as a whole, so it carries "cloud" and not the id of a board.
  EXPECT_EQ(result.errors[0].itemId, "cloud");
  EXPECT_NE(result.errors[0].message.find("Failed to apply cloud board order: remote_key_invalid"),
            std::string::npos);
}

TEST(CloudSortKeys, AdoptionPlacesUnkeyedBoardsBetweenTheirKeyedNeighbours) {
  auto list = list_of({keyed("k1", std::nullopt), keyed("x", std::nullopt), keyed("y", std::nullopt),
                       keyed("k2", std::nullopt), keyed("z", std::nullopt)});
  SyncResult result;
  // With adoption on, k1 and k2 take a1 and a5 from the cloud. x and y stand between them in the
  // list and get keys in between, in their list order; z comes after k2 and gets a key above a5.
  bool adopted =
      apply_cloud_sort_keys(list, {row("k1", 1, "a1"), row("k2", 1, "a5")}, true, "me", false, result);
  ASSERT_TRUE(adopted);
  const auto& b = list.boards;
  // Stops here if a key is missing, because the lines below dereference all three.
  ASSERT_TRUE(b[1].sortKey && b[2].sortKey && b[4].sortKey);
  // Keys are ordered by plain byte comparison, which is what std::string's operator does.
  EXPECT_LT(std::string("a1"), *b[1].sortKey);
  EXPECT_LT(*b[1].sortKey, *b[2].sortKey);
  EXPECT_LT(*b[2].sortKey, std::string("a5"));
  EXPECT_LT(std::string("a5"), *b[4].sortKey);
  // Keys made locally are unknown to the cloud, so each of these boards must offer its own with a
  // later push.
  for (int i : {1, 2, 4}) {
    EXPECT_EQ(b[i].placementPending, true);
    EXPECT_TRUE(board_order::is_valid_sort_key(*b[i].sortKey));
  }
  EXPECT_EQ(b[0].sortKey, "a1");
  EXPECT_EQ(b[3].sortKey, "a5");

  // Without the column nothing changes and the adoption waits.
  auto untouched = list_of({keyed("k1", std::nullopt), keyed("x", std::nullopt)});
  auto copy = untouched;
  // The last argument reports the missing column. The return value false leaves the adoption to be
  // tried again, though the row does carry a key.
  EXPECT_FALSE(apply_cloud_sort_keys(untouched, {row("k1", 1, "a1")}, true, "me", true, result));
  EXPECT_EQ(untouched, copy);
}

}  // namespace
}  // namespace quenza::cloud::sync
