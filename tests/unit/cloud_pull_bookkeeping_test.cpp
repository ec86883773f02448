// The pull's bookkeeping across many pulls: metadata retries, the refresh
// queue, set-aside boards, detached boards, and the watermark on a real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/sync/pull/pull_bookkeeping.h"
#include "cloud/sync/timestamps.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;
using storage::SyncState;

// Checks what a pull remembers between runs: how cloud timestamps are compared, the watermark
// taken from them, retry counts for failing board metadata, detached boards and metadata
// baselines. The fixture gives each test a private directory and a state file path, and its
// state() loads that file anew on each call, so the assertions see what was persisted and not an
// object in memory. Most fixture tests seed or change the file through the functions under test
// and then read it back. The plain tests, and the one calling apply_metadata_retry, work on values
// in memory.
TEST(PullTimestamps, ComparedAsInstantsWhereBothRead) {
  struct Case {
    const char* a;
    const char* b;
    // The exact result, not just its sign: the comparison is expected to return -1, 0 or 1.
    int expected;
  };
  // Offsets are taken into account: 12:15:30 at +02:00 is 10:15:30 UTC, so that row expects 0
  // although the hours differ. A fraction counts by its value, so .5 equals .500000.
  const Case cases[] = {
      {"2025-03-04T10:15:30Z", "2025-03-04T10:15:30+00:00", 0},
      {"2025-03-04T10:15:30.5+00:00", "2025-03-04T10:15:30.500000Z", 0},
      {"2025-03-04T10:15:30.9Z", "2025-03-04T10:15:30.123456Z", 1},  // bytes say otherwise
      {"2025-03-04T12:15:30+02:00", "2025-03-04T10:15:30Z", 0},
      {"2025-03-04T10:15:31+00:00", "2025-03-04T10:15:30.999999Z", 1},
      {"not a time", "2025-03-04T10:15:30Z", 1},  // bytewise fallback: 'n' > '2'
      {"abc", "abd", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_timestamps(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  // Each string breaks one rule: a day February lacks, a space in place of the T, no offset, a dot
  // without digits, an offset without its colon, and no text at all.
  for (const char* bad : {"2025-02-30T10:00:00Z", "2025-03-04 10:00:00Z", "2025-03-04T10:00:00",
                          "2025-03-04T10:00:00.Z", "2025-03-04T10:00:00+0100", ""})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(PullTimestamps, WatermarkIsThirtySecondsEarlierInTheRowsOffset) {
  // 10:16:00.25 less 30 seconds is 10:15:30.25; the fraction is always written with six digits
  // here, and Z comes out as +00:00.
  EXPECT_EQ(watermark_for("2025-03-04T10:16:00.25Z"), "2025-03-04T10:15:30.250000+00:00");
  EXPECT_EQ(watermark_for("2025-03-04T10:15:30Z"), "2025-03-04T10:15:00.000000+00:00");
  // Ten seconds past midnight on New Year's Day steps back into the previous year, still at
  // -05:30. Digits after the sixth are cut, not rounded: .123456789 gives .123456, where rounding
  // would give .123457.
  EXPECT_EQ(watermark_for("2025-01-01T00:00:10.123456789-05:30"),
            "2024-12-31T23:59:40.123456-05:30");
  // Text that does not parse has no instant to subtract from and comes back unchanged.
  EXPECT_EQ(watermark_for("yesterday"), "yesterday");
}

class PullBookkeepingTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path path;
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's directory.
    dir = fs::temp_directory_path() /
          ("quenza-bookkeeping-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an earlier aborted run could otherwise supply
    // an old state file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Only the path is set; no file is created. The first state() of a test may therefore run
    // before the file exists, and loading must then succeed with an empty state.
    path = dir / "sync-state.json";
  }
  void TearDown() override { fs::remove_all(dir); }
  SyncState state() { return storage::load_sync_state(path).value(); }
};

// A board whose metadata keeps failing: an error on pulls 1 and 2, stalled
// from pull 3 on; its refresh is queued at pull 3 and, since its file never
// reads, each later full-list pull counts against it until the tenth gives up.
TEST_F(PullBookkeepingTest, ABoardFailingManyPullsRunning) {
  MetadataRetryInput failing;
  failing.metadata_failed = {"b"};
  failing.board_ids = {"a", "b"};
  for (int pull = 1; pull <= 13; ++pull) {
    // Derived from the persisted queue: false for pulls 1 to 3, since the board is queued during
    // the third, and true from pull 4 on.
    failing.full_list_pull = !state().pendingBoardMetadataRefresh.empty();
    auto out = record_metadata_retry_state(path, failing);
    ASSERT_TRUE(out.ok()) << out.message();
    SyncState s = state();
    SCOPED_TRACE("pull " + std::to_string(pull));
    // The failure count climbs to 3 and stays there; given up at pull 13
    // (queued at 3, counted on pulls 4..13), the count starts over.
    if (pull < 13) {
      EXPECT_EQ(s.boardMetadataFailureCounts.at("b"), std::min<std::uint32_t>(pull, 3));
    }
    // Stalled is reported on each pull from the third on, including pull 13, which also gives up.
    EXPECT_EQ(out->stalled.empty(), pull < 3);
    if (pull < 3) {
      EXPECT_FALSE(s.pendingBoardMetadataRefresh.contains("b"));
    } else if (pull < 13) {
      // Queued with 0 at pull 3, then one more per full-list pull: 1 at pull 4, 9 at pull 12. The
      // tenth count falls on pull 13.
      EXPECT_EQ(s.pendingBoardMetadataRefresh.at("b"), static_cast<std::uint32_t>(pull - 3));
      EXPECT_TRUE(out->gave_up.empty());
    } else {
      EXPECT_EQ(out->gave_up, std::vector<std::string>{"b"});
      EXPECT_FALSE(s.pendingBoardMetadataRefresh.contains("b"));
      EXPECT_FALSE(s.boardMetadataFailureCounts.contains("b"));
    }
  }
}

TEST_F(PullBookkeepingTest, AStalledBoardWhoseFileReadsIsRetriedFromScratch) {
  MetadataRetryInput in;
  in.board_ids = {"b"};
  in.metadata_failed = {"b"};
  // Three failures stall the board and queue it with a count of 0. None of these pulls is a
  // full-list one, so the count stays there.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_metadata_retry_state(path, in).ok());
  ASSERT_EQ(state().pendingBoardMetadataRefresh.at("b"), 0u);
  // The next (full-list) pull finds the file readable and fails once more.
  in.readable_again = {"b"};
  in.full_list_pull = true;
  auto out = record_metadata_retry_state(path, in);
  ASSERT_TRUE(out.ok());
  // The readable file clears the failure count of 3 and the queue entry before the new failure is
  // counted, which leaves 1. In the opposite order the board would still be at the limit and
  // reported as stalled.
  EXPECT_TRUE(out->stalled.empty());
  EXPECT_EQ(state().boardMetadataFailureCounts.at("b"), 1u);
  EXPECT_FALSE(state().pendingBoardMetadataRefresh.contains("b"));
}

TEST_F(PullBookkeepingTest, OnlyFullListPullsCountQueuedRefreshes) {
  ASSERT_TRUE(storage::update_sync_state(path, [](SyncState& s) {
                s.pendingBoardMetadataRefresh["q"] = 4;
              }).ok());
  MetadataRetryInput in;
  // The queued board has to be listed, because entries of boards missing from board_ids are
  // pruned.
  in.board_ids = {"q"};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(record_metadata_retry_state(path, in).ok());
  EXPECT_EQ(state().pendingBoardMetadataRefresh.at("q"), 4u);
  in.full_list_pull = true;
  ASSERT_TRUE(record_metadata_retry_state(path, in).ok());
  EXPECT_EQ(state().pendingBoardMetadataRefresh.at("q"), 5u);
}

TEST_F(PullBookkeepingTest, UnparseableSetAsideAndForgetting) {
  SyncState s;
  // A value other than 0 shows whether setting the board aside again restarts its count.
  s.pendingBoardMetadataRefresh["kept"] = 6;
  s.quarantinedBoardIds = {"kept"};
  s.boardMetadataFailureCounts["both"] = 2;
  s.boardMetadataFailureCounts["gone"] = 1;
  s.quarantinedBoardIds.push_back("gone");
  MetadataRetryInput in;
  in.board_ids = {"kept", "both", "u"};
  // Three reports within one call, to reach past the cap of 2.
  in.unparseable = {"u", "u", "u"};
  in.set_aside = {"kept"};
  // The same board is both applied and failed: its old count of 2 is dropped, then the failure
  // makes it 1. Counting first would end with no entry.
  in.applied = {"both"};
  in.metadata_failed = {"both"};
  auto out = apply_metadata_retry(s, in);
  EXPECT_EQ(s.boardMetadataUnparseableCounts.at("u"), 2u);  // capped
  EXPECT_EQ(s.pendingBoardMetadataRefresh.at("kept"), 6u);  // keeps its value
  EXPECT_EQ(s.quarantinedBoardIds, std::vector<std::string>{"kept"});  // once; "gone" pruned
  EXPECT_EQ(s.boardMetadataFailureCounts.at("both"), 1u);   // forgotten first, then counted
  EXPECT_FALSE(s.boardMetadataFailureCounts.contains("gone"));
  EXPECT_TRUE(out.stalled.empty());

  // An input without board ids lists no boards, so every remaining entry counts as belonging to a
  // board that is gone.
  MetadataRetryInput empty_list;
  apply_metadata_retry(s, empty_list);
  EXPECT_TRUE(s.boardMetadataFailureCounts.empty());
  EXPECT_TRUE(s.boardMetadataUnparseableCounts.empty());
  EXPECT_TRUE(s.pendingBoardMetadataRefresh.empty());
  EXPECT_TRUE(s.quarantinedBoardIds.empty());
}

TEST_F(PullBookkeepingTest, WatermarkMovesForwardOnlyAndHoldsOnErrors) {
  // The result wraps an optional: ok() tells whether the state file could be handled, and an empty
  // optional inside a good result means that the watermark did not move.
  auto w = advance_pull_watermark(path, "2025-03-04T10:15:30Z", false);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(*w, "2025-03-04T10:15:00.000000+00:00");
  // Held by errors, or no rows: nothing written.
  EXPECT_FALSE(advance_pull_watermark(path, "2025-03-05T00:00:00Z", true).value());
  EXPECT_FALSE(advance_pull_watermark(path, std::nullopt, false).value());
  // The same instant written differently does not move it, nor an earlier one.
  EXPECT_FALSE(advance_pull_watermark(path, "2025-03-04T10:15:30.000+00:00", false).value());
  // 11:15:29 at +01:00 is 10:15:29 UTC, one second before the row already seen, though its text
  // sorts later.
  EXPECT_FALSE(advance_pull_watermark(path, "2025-03-04T11:15:29+01:00", false).value());
  EXPECT_EQ(state().lastPullWatermark, "2025-03-04T10:15:00.000000+00:00");
  EXPECT_EQ(advance_pull_watermark(path, "2025-03-04T10:15:31Z", false).value(),
            "2025-03-04T10:15:01.000000+00:00");

  // A file that cannot be read is an error and is left alone.
  { std::ofstream(path) << "{broken"; }
  EXPECT_FALSE(advance_pull_watermark(path, "2026-01-01T00:00:00Z", false).ok());
}

// The fractions have different lengths, so they must be compared as values: .9 is later than
// .123456. The winner's own text is returned, not a normalized form, and no rows give an empty
// result.
TEST(PullBookkeeping, LatestRowIsTheNewestInstant) {
  std::vector<model::CloudBoard> rows(3);
  rows[0].updatedAt = "2025-03-04T10:15:30.9+00:00";
  rows[1].updatedAt = "2025-03-04T10:15:30.123456+00:00";
  rows[2].updatedAt = "2025-03-04T10:15:30Z";
  EXPECT_EQ(latest_cloud_updated_at(rows), rows[0].updatedAt);
  EXPECT_FALSE(latest_cloud_updated_at({}));
}

TEST_F(PullBookkeepingTest, DetachedBoards) {
  auto board = [](std::string id, std::optional<std::string> cloud, std::optional<std::string> user) {
    model::Board b;
    b.id = std::move(id);
    b.cloudId = std::move(cloud);
    b.userId = std::move(user);
    return b;
  };
  std::vector<model::Board> boards = {board("mine", "c1", "me"), board("theirs", "c2", "other"),
                                      board("local", std::nullopt, "me"),
                                      board("unlisted", "c9", std::nullopt)};
  // The id "deleted" has no board in the list above, which stands for a board removed locally
  // while it was detached.
  std::vector<std::string> detached = {"mine", "theirs", "local", "deleted", "unlisted"};
  std::set<std::string> live = {"c1", "c2"};
  // "mine" resumes because its cloud id is live and its owner is the viewer. "local" has no cloud
  // id and "deleted" no board, so neither has anything left to stay detached from. "theirs" has
  // another owner and "unlisted" a cloud id that is not live, so both stay. The result keeps the
  // order of the detached list.
  EXPECT_EQ(collect_resumed_detached_ids(boards, detached, live, "me"),
            (std::vector<std::string>{"mine", "local", "deleted"}));
  // Without a viewer no ownership can be matched, so "mine" stays detached even though c1 is live.
  EXPECT_EQ(collect_resumed_detached_ids(boards, detached, live, std::nullopt),
            (std::vector<std::string>{"local", "deleted"}));
  EXPECT_EQ(collect_resumed_detached_ids(boards, detached, {}, "me"),
            (std::vector<std::string>{"local", "deleted"}));

  ASSERT_TRUE(storage::update_sync_state(path, [&](SyncState& s) {
                s.cloudDetachedBoardIds = detached;
              }).ok());
  // The value counts ids actually removed: "nope" was not in the list and adds nothing.
  EXPECT_EQ(clear_cloud_detached_ids(path, {"mine", "deleted", "nope"}).value(), 2u);
  EXPECT_EQ(state().cloudDetachedBoardIds,
            (std::vector<std::string>{"theirs", "local", "unlisted"}));
  ASSERT_TRUE(mark_board_order_adopted(path).ok());
  EXPECT_TRUE(state().boardOrderAdopted);
}

TEST(PullBookkeeping, BaselinesOfBoardsNoLongerListedArePruned) {
  model::BoardList list;
  list.boards.resize(1);
  list.boards[0].id = "a";
  list.cloudMetadataBaselines["a"] = {"A", std::nullopt};
  // The second value names the listed board "a", but only the key decides: "b" is not listed, so
  // its baseline goes.
  list.cloudMetadataBaselines["b"] = {"B", "a"};
  prune_metadata_baselines(list);
  EXPECT_EQ(list.cloudMetadataBaselines.size(), 1u);
  EXPECT_TRUE(list.cloudMetadataBaselines.contains("a"));
}

}  // namespace
}  // namespace quenza::cloud::sync
