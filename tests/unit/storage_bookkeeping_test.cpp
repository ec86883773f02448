// The life of the three per-board maps, and the per-board sync claim.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "storage/board_sync_lock.h"
#include "storage/image_names.h"
#include "storage/board_bookkeeping.h"

using namespace quenza::storage;
using namespace quenza::files;
using quenza::storage::file_name_in_dir;
using quenza::storage::try_lock_board_sync;

// Tests the state kept in memory for each board id, the claims that keep syncs apart, and a path
// helper. The dirty sets record edits only while armed, and arming succeeds only with the current
// edit counter, so an edit made during an upload is not taken for uploaded. Snapshots are handed
// over once, optionally only at a given version. The maps outlive a single test, so the tests use
// ids of their own.
TEST(BoardDirtySets, LifecycleFromPatchToArmToReset) {
  const std::string id = "dirty-lifecycle";
  clear_dirty_elements(id);
  EXPECT_FALSE(has_dirty_entry(id)) << "clear must not create an entry";
  EXPECT_EQ(dirty_edit_counter(id), 0u);

  record_patched_elements(id, {"e1"}, {});
  EXPECT_EQ(dirty_edit_counter(id), 1u);
  EXPECT_EQ(dirty_element_sets(id), std::nullopt) << "not armed: nothing recorded";

  arm_dirty_elements(id, 0);  // stale counter: the upload raced an edit
  EXPECT_EQ(dirty_element_sets(id), std::nullopt);
  arm_dirty_elements(id, 1);
  // Empty sets differ from nullopt: they mean armed with nothing changed since, whereas nullopt
  // means the changes are not known.
  EXPECT_EQ(dirty_element_sets(id), DirtyIdSets{});

  // The counter rises by one for the call, from 1 to 2, however many ids it carries. The repeated
  // "e2" is kept once.
  record_patched_elements(id, {"e2", "e1", "e2"}, {"e3"});
  EXPECT_EQ(dirty_edit_counter(id), 2u);
  EXPECT_EQ(dirty_element_sets(id), (DirtyIdSets{{"e1", "e2"}, {"e3"}}));

  clear_dirty_elements(id);  // written from cloud data: counter stays
  EXPECT_EQ(dirty_edit_counter(id), 2u);
  EXPECT_EQ(dirty_element_sets(id), std::nullopt);

  arm_dirty_elements(id, 2);
  // Unlike a clear, a reset also raises the counter, from 2 to 3, so an upload that noted 2 can no
  // longer arm the sets.
  reset_dirty_elements(id);
  EXPECT_EQ(dirty_edit_counter(id), 3u);
  EXPECT_EQ(dirty_element_sets(id), std::nullopt);

  forget_dirty_elements(id);
  EXPECT_FALSE(has_dirty_entry(id));
}

TEST(ElementSnapshots, TakenOnlyAtTheMatchingVersionAndOnlyOnce) {
  const std::string id = "snap-take";
  quenza::model::NoteElement note;
  note.id = "n1";
  put_element_snapshot(id, 4, {quenza::model::Element(note)});
  EXPECT_EQ(take_element_snapshot_if_version(id, 5), std::nullopt);
  ASSERT_TRUE(element_snapshot(id).has_value()) << "a mismatched take leaves it";

  // Eight threads ask for the same version at once. Exactly one may get the snapshot, so the
  // version check and the removal must be a single step.
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (take_element_snapshot_if_version(id, 4)) taken++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_FALSE(element_snapshot(id).has_value());
}

TEST(ElementSnapshots, ATakeOfAnyVersionHandsOverTheSnapshotAndLeavesNone) {
  quenza::model::NoteElement note;
  note.id = "n1";
  put_element_snapshot("es-any", 9, {quenza::model::Element(note)});
  auto taken = take_element_snapshot("es-any");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->version, 9);
  ASSERT_EQ(taken->elements.size(), 1u);
  EXPECT_EQ(taken->elements[0].id(), "n1");
  EXPECT_FALSE(element_snapshot("es-any"));
  EXPECT_FALSE(take_element_snapshot("es-any")) << "nothing is left to take twice";
}

TEST(KnownSyncVersions, PutReplacesAndForgetRemoves) {
  put_known_sync_version("kv", 3, FileStamp{10, 20, 30});
  // The second put replaces the whole record. The old stamp must not survive beside version 7,
  // which has none.
  put_known_sync_version("kv", 7, std::nullopt);
  auto k = known_sync_version("kv");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->version, 7);
  EXPECT_FALSE(k->stamp);
  forget_known_sync_version("kv");
  EXPECT_FALSE(known_sync_version("kv"));
  // Two missing stamps do not count as the same file, because nothing is known about either.
  EXPECT_FALSE(same_file_version(std::nullopt, std::nullopt));
}

TEST(BoardSyncLock, ClaimsAreExclusivePerBoardAndAgainstGlobalSync) {
  using namespace quenza::storage;
  {
    auto a = try_lock_board_sync("b1");
    ASSERT_TRUE(a);
    EXPECT_FALSE(try_lock_board_sync("b1"));
    // The guard is a temporary here, so the claim on "b2" ends with this statement and does not
    // block the global sync below.
    EXPECT_TRUE(try_lock_board_sync("b2"));
    EXPECT_FALSE(try_begin_global_sync()) << "a claimed board keeps a global sync out";
    auto moved = std::move(*a);
    // Destroys the guard that was moved from, which must not release the claim now held by the
    // other one.
    a.reset();
    EXPECT_TRUE(is_board_being_synced("b1")) << "moving the guard keeps the claim";
  }
  EXPECT_FALSE(is_board_being_synced("b1"));
  // Succeeds only because leaving the block released "b1". A global sync has no guard object here,
  // so it lasts until end_global_sync is called.
  ASSERT_TRUE(try_begin_global_sync());
  EXPECT_FALSE(try_lock_board_sync("b3"));
  // A refused claim must leave no mark behind.
  EXPECT_FALSE(is_board_being_synced("b3"));
  end_global_sync();
  EXPECT_TRUE(try_lock_board_sync("b3"));
}

TEST(FileNameInDir, OnlyDirectChildrenOfTheFolder) {
  const std::filesystem::path dir = "/data/local/images";
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // Doubled slashes and "." are tolerated, but ".." is refused even where it leads back to the
  // same folder. "images2" shares the leading text without being the folder. The last path needs
  // its explicit length of 25, since a plain C string would end at the NUL and look like the valid
  // name "a".
  for (const auto& c : std::vector<Case>{
           {"/data/local/images/a.png", "a.png"},
           {"/data/local/images//a.png", "a.png"},
           {"/data/local/./images/a.png", "a.png"},
           {"/data/local/images/sub/a.png", std::nullopt},
           {"/data/local/images", std::nullopt},
           {"/data/local/images/", std::nullopt},
           {"data/local/images/a.png", std::nullopt},
           {"/data/local/images/../images/a.png", std::nullopt},
           {"/data/local/images2/a.png", std::nullopt},
           {"", std::nullopt},
           {std::string("/data/local/images/a\0.png", 25), std::nullopt},
       })
    EXPECT_EQ(file_name_in_dir(dir, c.path), c.name) << c.path;
}
