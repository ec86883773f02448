// Deleting boards and moving them in the tree: what each leaves on disk, in
// sync-state.json and in the bookkeeping maps, and the stamp guard of the
// board-file rewrite against a writer that keeps touching the file.
#include <sys/stat.h>

#include <thread>

#include "board_order/placement.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/create_board.h"
#include "storage/delete_board.h"
#include "storage/move_board.h"
#include "storage/sync_state.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

namespace {

// Shared ground for the delete and move tests: a seeded tree on disk and readers that parse it
// back. The path helpers look at `user` on each call, so a test that signs somebody in has to set
// it before seeding; otherwise the files land under local() while the later checks look under
// users/<id>.
class BoardTreeTest : public StorageTest {
 protected:
  void TearDown() override {
    // The hooks installed by tests capture locals by reference. One left in place would be called
    // by a later test's move with references to variables that no longer exist.
    set_move_rewrite_hook({});
    StorageTest::TearDown();
  }
  fs::path root() { return user ? app_dir / "users" / *user : local(); }
  fs::path boards() { return root() / "boards"; }
  fs::path list_path() { return root() / "boards.json"; }
  fs::path state_path() { return root() / "sync-state.json"; }
  fs::path file_of(const std::string& id) { return boards() / ("board-" + id + ".json"); }

  // Writes boards.json with `entries` and a board file for each id in `with_files`.
  void seed(std::vector<model::Board> entries, std::vector<std::string> with_files = {}) {
    fs::create_directories(boards());
    model::BoardList l = default_board_list();
    l.boards = std::move(entries);
    spit(list_path(), serialize_board_list_pretty(l));
    for (const auto& id : with_files) {
      model::BoardData d = board_data(id, {note("n1")}, 4);
      // The board file takes over the list entry's metadata, so parent, key and cloud id agree in
      // both places before the operation under test. An id without an entry keeps what board_data
      // gave it.
      if (auto* e = find_board_entry(l.boards, id)) d.board = *e;
      d.board.syncVersion = 4;
      // A failed ASSERT returns only from seed; the calling test still runs on and reports its own
      // failures after this one.
      ASSERT_TRUE(write_board_file(boards(), d).ok());
    }
  }
  // Parses the file anew on each call and returns a copy. find_board_entry gives a pointer into
  // the list it is handed, so tests that keep that pointer store the copy in a variable first.
  model::BoardList list() { return model::from_text<model::BoardList>(slurp(list_path())).value(); }
  SyncState state() { return parse_sync_state(slurp(state_path())).value(); }
  model::BoardData file_data(const std::string& id) {
    return model::from_text<model::BoardData>(slurp(file_of(id))).value();
  }
  static model::Board child(const std::string& id, std::optional<std::string> parent,
                            std::optional<std::string> key = std::nullopt) {
    model::Board b = board(id);
    b.parentId = std::move(parent);
    b.sortKey = std::move(key);
    return b;
  }
};

// ---- deleting

TEST_F(BoardTreeTest, DeleteRemovesFileEntryBaselineBookkeepingAndQueuesTheCloudDelete) {
  user = "u1";
  model::Board a = board("a");
  a.cloudId = "cloud-a";
  seed({board("x"), a, board("a")}, {"a"});  // the id listed twice: both go
  {
    // seed takes only entries, so the baselines are added by rewriting the list. The one for x is
    // the control: the delete must take a's baseline and leave this one.
    model::BoardList l = list();
    l.cloudMetadataBaselines["a"] = {"A", std::nullopt};
    l.cloudMetadataBaselines["x"] = {"X", std::nullopt};
    spit(list_path(), serialize_board_list_pretty(l));
  }
  // Gives the in-memory records something to lose, so that the checks after the delete do not pass
  // merely because nothing was ever recorded for a.
  put_known_sync_version("a", 4, std::nullopt);
  put_element_snapshot("a", 4, {note("n1")});
  reset_dirty_elements("a");
  SyncState s;
  s.deviceId = "dev";
  s.boardMetadataFailureCounts = {{"a", 2}, {"x", 1}};
  s.boardMetadataUnparseableCounts = {{"a", 1}};
  s.pendingBoardMetadataRefresh = {{"a", 3}};
  // a stands here twice, and both occurrences have to go while x stays. The counters above
  // likewise mix a with x where a neighbour's value could be lost by mistake.
  s.quarantinedBoardIds = {"a", "x", "a"};
  s.cloudDetachedBoardIds = {"a"};
  ASSERT_TRUE(write_sync_state(state_path(), s).ok());

  ASSERT_TRUE(delete_board(roots(), "a").ok());

  EXPECT_FALSE(fs::exists(file_of("a")));
  auto l = list();
  ASSERT_EQ(l.boards.size(), 1u);
  EXPECT_EQ(l.boards[0].id, "x");
  EXPECT_EQ(l.cloudMetadataBaselines.count("a"), 0u);
  EXPECT_EQ(l.cloudMetadataBaselines.count("x"), 1u);
  EXPECT_FALSE(known_sync_version("a"));
  EXPECT_FALSE(element_snapshot("a"));
  EXPECT_FALSE(has_dirty_entry("a"));

  auto after = state();
  // Two list entries had the id a, yet one delete is queued. Its target is the cloud id of the
  // entry that has one, not the plain id that the second entry would fall back to.
  ASSERT_EQ(after.pendingOperations.size(), 1u);
  const auto& op = after.pendingOperations[0];
  EXPECT_EQ(op.operationType, "delete");
  EXPECT_EQ(op.targetType, "board");
  EXPECT_EQ(op.targetId, "cloud-a");
  EXPECT_EQ(op.boardId, std::nullopt);
  // The last six characters are the UTC offset. A stamp shorter than that would make substr throw,
  // which also fails the test.
  EXPECT_EQ(op.queuedAt.substr(op.queuedAt.size() - 6), "+00:00");
  EXPECT_EQ(after.boardMetadataFailureCounts, (std::map<std::string, std::uint32_t>{{"x", 1}}));
  EXPECT_TRUE(after.boardMetadataUnparseableCounts.empty());
  EXPECT_TRUE(after.pendingBoardMetadataRefresh.empty());
  EXPECT_EQ(after.quarantinedBoardIds, (std::vector<std::string>{"x"}));
  EXPECT_EQ(after.cloudDetachedBoardIds, (std::vector<std::string>{"a"})) << "not retry state";
  EXPECT_TRUE(logged("Queued pending delete for cloud board cloud-a"));
}

// Which id the cloud delete is addressed to: a non-empty cloud id wins, signed in or not. Without
// one the board's own id is used, but only when signed in; signed out there is nothing to delete
// in the cloud and nothing is queued. An empty cloud id counts as none.
TEST_F(BoardTreeTest, DeleteTargetFollowsCloudIdAndSignIn) {
  struct Case {
    std::optional<std::string> user, cloud_id;
    std::optional<std::string> target;
  };
  for (const Case& c : {Case{"u1", std::nullopt, "b"}, Case{"u1", "", "b"},
                        Case{std::nullopt, std::nullopt, std::nullopt},
                        Case{std::nullopt, "cloud-b", "cloud-b"}}) {
    user = c.user;
    model::Board b = board("b");
    b.cloudId = c.cloud_id;
    seed({b}, {"b"});
    // Cases with the same user share one state file. Without this, the "b" queued by the first
    // case would still be there in the second and satisfy its check even if that delete had queued
    // nothing.
    fs::remove(state_path());
    ASSERT_TRUE(delete_board(roots(), "b").ok());
    auto s = state();  // written in every case, by the retry-state clearing
    if (!c.target) {
      EXPECT_TRUE(s.pendingOperations.empty());
    } else {
      ASSERT_EQ(s.pendingOperations.size(), 1u);
      EXPECT_EQ(s.pendingOperations[0].targetId, *c.target);
    }
    // Asks the rule directly with the same inputs, so a wrong target can be told apart from a
    // fault in the queueing around it.
    EXPECT_EQ(pending_delete_target(c.cloud_id, "b", c.user.has_value()), c.target);
  }
}

TEST_F(BoardTreeTest, DeleteQueuesNoDuplicateAndToleratesMissingFileAndUnknownId) {
  user = "u1";
  seed({board("a"), board("b")});  // no board files at all
  SyncState s;
  s.deviceId = "dev";
  // The board has no cloud id and a user is signed in, so the delete would be addressed to "a",
  // the very target already waiting here.
  s.pendingOperations = {{"delete", "board", "a", "2026-01-01T00:00:00+00:00", std::nullopt}};
  ASSERT_TRUE(write_sync_state(state_path(), s).ok());

  ASSERT_TRUE(delete_board(roots(), "a").ok());
  // The comparison includes queuedAt, so the old entry must stay as it is; replacing it with a
  // fresh one for the same target would fail.
  EXPECT_EQ(state().pendingOperations, s.pendingOperations);
  EXPECT_TRUE(logged("Pending delete for cloud board a already queued, skipping duplicate"));
  EXPECT_EQ(list().boards.size(), 1u);

  // Deleting an id that is not in the list succeeds and leaves boards.json the same byte for byte.
  std::string before = slurp(list_path());
  ASSERT_TRUE(delete_board(roots(), "nobody").ok());
  EXPECT_EQ(slurp(list_path()), before);
}

TEST_F(BoardTreeTest, DeleteRefusalsChangeNothingStored) {
  seed({board("a")}, {"a"});
  put_known_sync_version("a", 4, std::nullopt);
  // The id becomes part of a file name, so one with a path in it is refused before the file or the
  // in-memory version of a is touched.
  auto bad = delete_board(roots(), "../a");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "Invalid board ID format");
  EXPECT_TRUE(fs::exists(file_of("a")));
  EXPECT_TRUE(known_sync_version("a"));

  // A folder where the board file should be: the unlink fails, the entry stays.
  fs::create_directories(file_of("b") / "inner");
  // Lists b beside a. The path of b's file is now a folder with something in it, which neither an
  // unlink nor a plain remove can take away.
  seed({board("a"), board("b")});
  auto blocked = delete_board(roots(), "b");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.message().rfind("Failed to delete board file: ", 0), 0u) << blocked.message();
  // The entry may go only after the file has gone. In the other order a failed unlink would leave
  // a board file on disk that no list mentions.
  EXPECT_EQ(list().boards.size(), 2u);

  // A boards.json that does not parse is reported, never replaced by a
  // shorter list.
  spit(list_path(), "{\"boards\": [");
  auto broken = delete_board(roots(), "a");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message().rfind("Failed to parse boards.json: ", 0), 0u) << broken.message();
  EXPECT_EQ(slurp(list_path()), "{\"boards\": [");
}

// ---- moving

TEST_F(BoardTreeTest, MoveRewritesFileAndEntryAndMintsAKeyAtTheEndOfTheFolder) {
  // Folder p already holds s at a0, so a key at the end of that folder comes out as a1. Only m has
  // a board file, as only m is moved.
  seed({child("p", std::nullopt, "a0"), child("s", "p", "a0"), child("m", std::nullopt, "a1")},
       {"m"});
  ASSERT_TRUE(update_board_parent(roots(), "m", "p").ok());

  auto d = file_data("m");
  EXPECT_EQ(d.board.parentId, "p");
  EXPECT_FALSE(d.board.synced);
  EXPECT_NE(d.board.updatedAt, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(d.elements.size(), 1u);
  EXPECT_EQ(d.board.sortKey, "a1") << "the board file's key is not touched";
  EXPECT_EQ(known_sync_version("m")->version, 4);

  auto l = list();
  const auto* m = find_board_entry(l.boards, "m");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->parentId, "p");
  // File and entry must carry the same time. Two separate readings of the clock could make one
  // copy look newer than the other.
  EXPECT_EQ(m->updatedAt, d.board.updatedAt);
  EXPECT_EQ(m->sortKey, "a1") << "after its sibling's a0";
  // m had the key a1 before the move as well, so the key alone does not show that a new one was
  // minted; this mark does. A move that mints nothing leaves it unset.
  EXPECT_EQ(m->placementPending, true);

  // Back to the top level: parentId goes from file and entry.
  ASSERT_TRUE(update_board_parent(roots(), "m", std::nullopt).ok());
  EXPECT_EQ(file_data("m").board.parentId, std::nullopt);
  auto top = list();
  EXPECT_EQ(find_board_entry(top.boards, "m")->parentId, std::nullopt);
}

TEST_F(BoardTreeTest, MovesThatGetNoNewKeyKeepTheirOld) {
  user = "u1";
  // Owned by u2 while u1 is signed in. The move itself goes through, but the key stays a7,
  // although the empty folder p would have had room for a new one.
  model::Board theirs = child("theirs", std::nullopt, "a7");
  theirs.userId = "u2";
  // The key "!!" of the board in q is malformed, so no key can be placed after it. The move must
  // not fail for that: mine changes its parent and keeps a8.
  seed({child("p", std::nullopt, "a0"), child("q", std::nullopt, "a1"), child("bad", "q", "!!"),
        theirs, child("mine", std::nullopt, "a8")});
  ASSERT_TRUE(update_board_parent(roots(), "theirs", "p").ok());
  ASSERT_TRUE(update_board_parent(roots(), "mine", "q").ok()) << "a malformed key in the folder";
  auto l = list();
  EXPECT_EQ(find_board_entry(l.boards, "theirs")->parentId, "p");
  EXPECT_EQ(find_board_entry(l.boards, "theirs")->sortKey, "a7");
  EXPECT_EQ(find_board_entry(l.boards, "mine")->parentId, "q");
  EXPECT_EQ(find_board_entry(l.boards, "mine")->sortKey, "a8");
}

TEST_F(BoardTreeTest, MoveToTheSameParentTouchesNoFileAndNoKey) {
  // m stores its top-level place as an empty string and is moved to nullopt. Both mean the top
  // level, so this must not count as a change, or the board would get a new key and time for
  // nothing.
  seed({child("p", std::nullopt, "a0"), child("m", "", "a5")}, {"m"});
  std::string file_before = slurp(file_of("m"));
  ASSERT_TRUE(update_board_parent(roots(), "m", std::nullopt).ok()) << "\"\" is the top level";
  EXPECT_EQ(slurp(file_of("m")), file_before);
  auto l = list();
  const auto* m = find_board_entry(l.boards, "m");
  EXPECT_EQ(m->sortKey, "a5");
  EXPECT_EQ(m->updatedAt, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(m->placementPending, std::nullopt);
}

TEST_F(BoardTreeTest, MoveWithoutABoardFileChangesOnlyTheList) {
  seed({child("p", std::nullopt), child("m", std::nullopt)});
  ASSERT_TRUE(update_board_parent(roots(), "m", "p").ok());
  // A move rewrites a board file that exists but never makes one up for a board that has only a
  // list entry.
  EXPECT_FALSE(fs::exists(file_of("m")));
  auto l = list();
  EXPECT_EQ(find_board_entry(l.boards, "m")->parentId, "p");
}

TEST_F(BoardTreeTest, MoveRefusals) {
  // A chain with a above b above c. Moving a under c would close the ring, because going up from c
  // passes b and reaches a.
  seed({child("a", std::nullopt), child("b", "a"), child("c", "b")}, {"a", "b", "c"});
  std::string before = slurp(list_path());
  struct Case {
    std::string id;
    std::optional<std::string> parent;
    std::string message;
  };
  for (const Case& c : {
           // A board moved into itself gets its own message rather than the sub-board one. An
           // unknown id reads the same whether it is the board or the parent, and a badly formed
           // id is refused for its format, not as unknown.
           Case{"a", "a", "A board cannot be its own parent"},
           Case{"a", "c", "Board a cannot be moved into its own sub-board c"},
           Case{"a", "b", "Board a cannot be moved into its own sub-board b"},
           Case{"a", "zz", "Board not found: zz"},
           Case{"zz", "a", "Board not found: zz"},
           Case{"a/", "b", "Invalid board ID format"},
       }) {
    auto r = update_board_parent(roots(), c.id, c.parent);
    ASSERT_FALSE(r.ok()) << c.id;
    EXPECT_EQ(r.message(), c.message);
  }
  EXPECT_EQ(slurp(list_path()), before);
  // With no list at all the move reports that, rather than treating the list as empty and saying
  // the board was not found.
  fs::remove(list_path());
  EXPECT_EQ(update_board_parent(roots(), "a", std::nullopt).message(), "boards.json not found");
}

TEST_F(BoardTreeTest, CycleCheckStopsOnALoopAmongAncestors) {
  // x and y are each other's parent, as a damaged list could have it. Going up from x gives y,
  // then x again, and never m, so a walk without a stop would not end. y is directly above x and
  // must still be found.
  std::vector<model::Board> boards = {child("x", "y"), child("y", "x"), child("m", std::nullopt)};
  EXPECT_FALSE(would_create_cycle(boards, "x", "m"));
  EXPECT_TRUE(would_create_cycle(boards, "x", "y"));
}

TEST_F(BoardTreeTest, RewriteRetriesWhileAnotherWriterTouchesTheFileAndGivesUpAfterThree) {
  seed({child("p", std::nullopt), child("m", std::nullopt)}, {"m"});
  const std::string list_before = slurp(list_path());
  // Another writer changes the file between the read and the write.
  auto touch = [](const fs::path& path) {
    std::string text = slurp(path);
    // The extra space keeps the JSON valid but changes the file's size, so the change can be seen
    // even when two writes fall within one tick of the file time.
    spit(path, text + " ");
  };
  int calls = 0;
  set_move_rewrite_hook([&](const fs::path& path, int) {
    ++calls;
    touch(path);
  });
  auto r = update_board_parent(roots(), "m", "p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(),
            "Board file for m changed while the move was being written; gave up after 3 attempts");
  EXPECT_EQ(calls, 3);
  // The list is written only once the board file has taken the move. Giving up on the file
  // therefore leaves the entry under its old parent, in step with the file.
  EXPECT_EQ(slurp(list_path()), list_before);

  // A writer that stops after the first attempt: the second attempt reads
  // its content anew and keeps it.
  calls = 0;
  set_move_rewrite_hook([&](const fs::path& path, int attempt) {
    ++calls;
    // Attempts count from 1. Leaving the second one alone lets its write go through, so the hook
    // runs twice in all.
    if (attempt != 1) return;
    model::BoardData d = model::from_text<model::BoardData>(slurp(path)).value();
    d.elements.push_back(note("added-meanwhile"));
    d.board.syncVersion = 9;
    spit(path, model::to_compact(d));
  });
  ASSERT_TRUE(update_board_parent(roots(), "m", "p").ok());
  EXPECT_EQ(calls, 2);
  auto d = file_data("m");
  EXPECT_EQ(d.board.parentId, "p");
  EXPECT_EQ(ids_of(d.elements), (std::vector<std::string>{"n1", "added-meanwhile"}));
  // The version recorded is the 9 from the second read. Had the first read been reused, it would
  // be 4 and the added note would be lost.
  EXPECT_EQ(known_sync_version("m")->version, 9);
}

TEST_F(BoardTreeTest, PlacementOwnersMustBeTheViewer) {
  model::Board mine = board("mine");
  mine.userId = "u1";
  model::Board theirs = board("theirs");
  theirs.userId = "u2";
  std::vector<model::Board> boards = {mine, theirs, board("unowned")};
  // A board without an owner and an id that is not in the list both pass; only a board that names
  // another owner is refused.
  EXPECT_TRUE(check_placement_owners(boards, {{"mine", "a0"}, {"unowned", "a1"}, {"nope", "a2"}},
                                     "u1")
                  .ok());
  EXPECT_EQ(check_placement_owners(boards, {{"theirs", "a0"}}, "u1").message(),
            "Board theirs is owned by someone else; only its owner may change where it sits in "
            "the list");
  // With no viewer, whether missing or empty, an owned board belongs to somebody else, so even
  // u1's own board is refused.
  EXPECT_FALSE(check_placement_owners(boards, {{"mine", "a0"}}, std::nullopt).ok());
  EXPECT_FALSE(check_placement_owners(boards, {{"mine", "a0"}}, "").ok());
}

// Creating, moving and deleting at once: every cycle of boards.json goes
// through one lock, so no writer drops another's entries.
TEST_F(BoardTreeTest, ConcurrentCreatesMovesAndDeletesLoseNoBoard) {
  std::vector<model::Board> start = {child("folder", std::nullopt, "a0")};
  for (int i = 0; i < 20; ++i) start.push_back(child("m" + std::to_string(i), std::nullopt, "a1"));
  for (int i = 0; i < 20; ++i) start.push_back(child("d" + std::to_string(i), std::nullopt, "a2"));
  seed(start);
  auto r = roots();
  // One list per thread, so recording an id needs no lock. A create that fails is not reported
  // there; it shows up as a total below 40.
  std::vector<std::string> created[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto made = create_board(r, {"new", false});
        if (made.ok()) created[t].push_back(made->id);
        // Each thread owns five numbers and uses each twice, first to move m, then to delete d.
        // Thread 1 goes 5, 5, 6, 6 up to 9, and thread 3 ends at 15 + 9 / 2 = 19, so the four
        // threads cover 0 to 19 without sharing a board.
        std::string n = std::to_string(t * 5 + i / 2);
        if (i % 2 == 0) EXPECT_TRUE(update_board_parent(r, "m" + n, "folder").ok());
        else EXPECT_TRUE(delete_board(r, "d" + n).ok());
      }
    });
  for (auto& th : threads) th.join();
  auto l = list();
  std::size_t made = 0;
  for (const auto& ids : created) {
    made += ids.size();
    for (const auto& id : ids) EXPECT_TRUE(find_board_entry(l.boards, id)) << id;
  }
  EXPECT_EQ(made, 40u);
  for (int i = 0; i < 20; ++i) {
    const auto* m = find_board_entry(l.boards, "m" + std::to_string(i));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->parentId, "folder");
    EXPECT_FALSE(find_board_entry(l.boards, "d" + std::to_string(i)));
  }
  // The folder, the 20 moved boards and the 40 created ones. The 20 deleted ones must not come
  // back through a writer that read the list before they went.
  EXPECT_EQ(l.boards.size(), 1u + 20u + 40u);
}

}  // namespace
