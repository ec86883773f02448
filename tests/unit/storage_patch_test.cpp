// Element patches: merge order, the snapshot as base, and the delta ids.
#include <atomic>
#include <set>
#include <thread>

#include "storage/board_bookkeeping.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

// The merged list keeps the base order: a changed id replaces its element in place, a new id goes
// to the end in the order the patch first names it, and removal wins over a change of the same id.
// So base a, b with changes x, a, x gives a, b, x, while changing and removing both b and x leaves
// only a. Removing an id the base lacks, like zz, has no effect.
TEST(ApplyElementPatch, MergeOrderTable) {
  struct Case {
    std::vector<std::string> base, changed, removed, expect;
  };
  auto els = [](const std::vector<std::string>& ids) {
    std::vector<model::Element> out;
    for (const auto& id : ids) out.push_back(note(id));
    return out;
  };
  for (const auto& c : std::vector<Case>{
           {{"a", "b", "c"}, {}, {}, {"a", "b", "c"}},
           {{"a", "b"}, {"y", "x"}, {}, {"a", "b", "y", "x"}},
           {{"a", "b", "c"}, {"b"}, {}, {"a", "b", "c"}},
           {{"a", "b"}, {"x", "a", "x"}, {}, {"a", "b", "x"}},
           {{"a", "b"}, {"b", "x"}, {"b", "x"}, {"a"}},
           {{"a"}, {}, {"zz"}, {"a"}},
       }) {
    EXPECT_EQ(ids_of(apply_element_patch(els(c.base), els(c.changed), c.removed)), c.expect);
  }
  // The later of two changes with one id wins, in the place of the first.
  auto merged = apply_element_patch(els({"a"}), {note("x", "first"), note("b"), note("x", "second")}, {});
  EXPECT_EQ(ids_of(merged), (std::vector<std::string>{"a", "x", "b"}));
  EXPECT_EQ(merged[1].get_if<model::NoteElement>()->content, "second");
}

TEST(ApplyElementPatch, TellsWhichMergedElementsAreUntouchedBaseElements) {
  // Marks a merged position whose element came from the change list instead of the base.
  constexpr std::size_t N = kNotFromBase;
  struct Case {
    std::vector<std::string> base, changed, removed;
    std::vector<std::size_t> kept;
  };
  auto els = [](const std::vector<std::string>& ids) {
    std::vector<model::Element> out;
    for (const auto& id : ids) out.push_back(note(id));
    return out;
  };
  // The numbers are positions in the base, not in the merged list, so removing a from a, b, c
  // gives 1, 2. With x and c changed and b removed, the merged list is a, c, x: a is still base
  // element 0, while c was replaced and x is new, which gives 0, N, N.
  for (const auto& c : std::vector<Case>{
           {{"a", "b", "c"}, {}, {}, {0, 1, 2}},
           {{"a", "b", "c"}, {"b"}, {}, {0, N, 2}},
           {{"a", "b", "c"}, {}, {"a"}, {1, 2}},
           {{"a", "b", "c"}, {"x", "c"}, {"b"}, {0, N, N}},
           {{"a", "b", "a"}, {"a"}, {}, {N, 1, 2}},  // only the first of a repeated id is replaced
           {{}, {"x", "y"}, {"y"}, {N}},
       }) {
    std::vector<std::size_t> kept;
    auto merged = apply_element_patch(els(c.base), els(c.changed), c.removed, &kept);
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.base) << ::testing::PrintToString(c.changed);
    EXPECT_EQ(kept.size(), merged.size());
  }
}

namespace {

// The bookkeeping is looked up by board id alone and outlives a single test, so the fixture clears
// it before each one. Two tests share p1, and exact counter values such as 1 hold only from a
// clean start.
class PatchTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // A test that uses another board id must add it here.
    for (const char* id : {"p1", "p2", "p3", "p4", "p5"}) {
      forget_known_sync_version(id);
      forget_element_snapshot(id);
      forget_dirty_elements(id);
    }
  }
  // The viewport is left unset, and a patch saved that way leaves the file without one; a test
  // that wants a viewport sets it on the result.
  ElementPatch patch(const std::string& id, std::vector<model::Element> changed,
                     std::vector<std::string> removed = {}, int version = 1) {
    return ElementPatch{board(id, version), std::move(changed), std::move(removed), std::nullopt};
  }
  // Reads the file and not the snapshot, so that a test can compare the two.
  model::BoardData on_disk(const std::string& id) {
    return model::from_text<model::BoardData>(slurp(board_path(id))).value();
  }
};

}  // namespace

TEST_F(PatchTest, RecordsIdsOnlyOnceArmedAndKeepsTheSnapshot) {
  auto r = roots();
  ASSERT_TRUE(save_elements_patch(r, patch("p1", {note("e1"), note("e2"), note("e3")})).value());
  EXPECT_EQ(dirty_edit_counter("p1"), 1u);
  EXPECT_EQ(dirty_element_sets("p1"), std::nullopt) << "not armed";
  ASSERT_TRUE(element_snapshot("p1"));
  EXPECT_EQ(ids_of(element_snapshot("p1")->elements), (std::vector<std::string>{"e1", "e2", "e3"}));

  // The second argument is the edit counter reached so far, 1 after the first patch. Ids are
  // collected from here on: e2 is sent again just as before and still counts as changed, because
  // the sets follow the ids a patch names and not a comparison of contents.
  arm_dirty_elements("p1", 1);
  auto changed = note("e1", "new");
  ASSERT_TRUE(save_elements_patch(r, patch("p1", {changed, note("e2")}, {"e3"})).value());
  EXPECT_EQ(dirty_edit_counter("p1"), 2u);
  EXPECT_EQ(dirty_element_sets("p1"), (DirtyIdSets{{"e1", "e2"}, {"e3"}}));
  auto disk = on_disk("p1");
  EXPECT_EQ(ids_of(disk.elements), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(disk.elements[0].get_if<model::NoteElement>()->content, "new");
}

TEST_F(PatchTest, UnchangedElementsKeepSyncedAndChangedOnesLoseIt) {
  auto r = roots();
  auto a = note("a"), b = note("b");
  a.common().synced = true;
  b.common().synced = true;
  ASSERT_TRUE(save_elements_patch(r, patch("p2", {a, b})).value());
  // Simulate an upload that marked the file's elements synced.
  auto synced = on_disk("p2");
  for (auto& e : synced.elements) e.common().synced = true;
  // Stored under the version last recorded for the board, so that the next patch takes these
  // synced elements as its base.
  put_element_snapshot("p2", known_sync_version("p2")->version, synced.elements);

  ASSERT_TRUE(save_elements_patch(r, patch("p2", {note("b", "edit")})).value());
  auto disk = on_disk("p2");
  EXPECT_TRUE(disk.elements[0].common().synced);
  EXPECT_FALSE(disk.elements[1].common().synced);
  EXPECT_FALSE(element_snapshot("p2")->elements[1].common().synced);
}

TEST_F(PatchTest, StaleFileAnswersFalseAndDropsTheSnapshot) {
  auto r = roots();
  ASSERT_TRUE(save_elements_patch(r, patch("p3", {note("a")}, {}, 2)).value());
  arm_dirty_elements("p3", dirty_edit_counter("p3"));
  auto theirs = board_data("p3", {note("remote")}, 9);
  // Written past the save functions, as another writer would do it, so the bookkeeping still
  // describes the earlier file.
  spit(board_path("p3"), model::to_compact(theirs));
  const auto counter = dirty_edit_counter("p3");

  auto saved = save_elements_patch(r, patch("p3", {note("b")}, {}, 2));
  // A stale patch is not an error: the result is ok and holds false. Here the patch carries
  // version 2 and the file holds 9.
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_FALSE(saved.value());
  EXPECT_EQ(on_disk("p3"), theirs);
  EXPECT_FALSE(element_snapshot("p3"));
  // The sets were armed above, so no value here means that tracking has ended, not that nothing is
  // dirty. The counter still goes up by one, although the patch wrote nothing.
  EXPECT_EQ(dirty_element_sets("p3"), std::nullopt);
  EXPECT_EQ(dirty_edit_counter("p3"), counter + 1);
}

TEST_F(PatchTest, CapCountsTheMergedListAndUnreadableBaseFails) {
  auto r = roots();
  std::vector<model::Element> many;
  for (int i = 0; i < 10000; ++i) many.push_back(note("e" + std::to_string(i)));
  ASSERT_TRUE(save_board(r, board_data("p4", many)).value());
  EXPECT_EQ(save_elements_patch(r, patch("p4", {note("extra")})).message(),
            "Board has 10001 elements, above the maximum of 10000");
  // The limit applies after removals: 10000 elements plus extra minus e0 is 10000 again, which is
  // allowed.
  EXPECT_TRUE(save_elements_patch(r, patch("p4", {note("extra")}, {"e0"})).value());

  // With the recorded version forgotten, the base has to come from the file, and the error is the
  // one for a file without elements.
  forget_known_sync_version("p4");
  spit(board_path("p4"), "{\"board\":{}}");
  EXPECT_EQ(save_elements_patch(r, patch("p4", {note("x")})).message(),
            "Board file missing elements field");
}

// Patches write the elements they leave alone from the text of the last
// write; the file must still be exactly the compact form of the snapshot,
// also for an element that repeats a changed id (which the save cleans and
// marks unsynced, so its earlier text no longer holds).
TEST_F(PatchTest, FileIsTheCompactFormOfTheSnapshotAfterEveryPatch) {
  auto r = roots();
  ASSERT_TRUE(r.boards_dir().ok());
  auto repeat = note("d", "second of d");
  repeat.common().synced = true;
  // The quotes and the line feed are escaped in the file, and the other characters take two to
  // four bytes each, so a text range counted in characters would cut this element wrongly.
  auto quoted = note("q", "\"quoted\"\nline, \u00e9\u00fc\U0001F600");
  quoted.common().synced = true;
  spit(board_path("p5"), model::to_compact(board_data(
                             "p5", {note("d", "first of d"), quoted, repeat, image("i", "img.webp", "t.webp")})));

  // The snapshot holds only elements, so the board and viewport are taken from the file. The
  // elements are compared as values first, then the whole file byte by byte.
  auto expect_file_is_snapshot = [&](const char* step) {
    auto snapshot = element_snapshot("p5");
    ASSERT_TRUE(snapshot) << step;
    EXPECT_FALSE(snapshot->texts.empty()) << step;
    model::BoardData expected = on_disk("p5");
    EXPECT_EQ(expected.elements, snapshot->elements) << step;
    expected.elements = snapshot->elements;
    EXPECT_EQ(slurp(board_path("p5")), model::to_compact(expected)) << step;
  };

  ASSERT_TRUE(save_elements_patch(r, patch("p5", {note("n1")})).value());
  expect_file_is_snapshot("from the file");
  // There was no snapshot before this patch, so the synced flag can only have come from the file.
  EXPECT_TRUE(on_disk("p5").elements[2].common().synced);

  ASSERT_TRUE(save_elements_patch(r, patch("p5", {note("d", "third of d")}, {"n1"})).value());
  expect_file_is_snapshot("a changed id");
  auto disk = on_disk("p5");
  // The change replaces the first d only. The second keeps its place and content but loses its
  // synced flag, while q, which the patch does not name, keeps its own.
  ASSERT_EQ(ids_of(disk.elements), (std::vector<std::string>{"d", "q", "d", "i"}));
  EXPECT_EQ(disk.elements[0].get_if<model::NoteElement>()->content, "third of d");
  EXPECT_EQ(disk.elements[2].get_if<model::NoteElement>()->content, "second of d");
  EXPECT_FALSE(disk.elements[2].common().synced);
  EXPECT_TRUE(disk.elements[1].common().synced);

  auto with_viewport = patch("p5", {note("n2")}, {"q"});
  with_viewport.viewport = model::ViewportState{2, 3, 4};
  ASSERT_TRUE(save_elements_patch(r, with_viewport).value());
  expect_file_is_snapshot("a removal and a viewport");
  EXPECT_EQ(ids_of(on_disk("p5").elements), (std::vector<std::string>{"d", "d", "i", "n2"}));

  // Even an empty patch writes the file: the viewport set by the patch before is gone afterwards.
  ASSERT_TRUE(save_elements_patch(r, patch("p5", {})).value());
  expect_file_is_snapshot("nothing changed");
  EXPECT_EQ(on_disk("p5").viewport, std::nullopt);
}

// Patches of one board that run at once are applied one after another:
// every patch that answered true is in the file, and in the snapshot.
TEST_F(PatchTest, ConcurrentPatchesOfOneBoardLoseNothing) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("p1", {note("first")})).value());
  constexpr int kPatches = 50;
  std::vector<std::thread> threads;
  std::atomic<int> written{0};
  for (int i = 0; i < kPatches; ++i)
    threads.emplace_back([&, i] {
      // The index is captured by value because the loop moves on while the threads run; the roots
      // are shared by reference and outlive the joins below.
      auto saved = save_elements_patch(r, patch("p1", {note("e" + std::to_string(i))}));
      if (saved.ok() && saved.value()) ++written;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(written.load(), kPatches);
  auto disk = on_disk("p1");
  const auto listed = ids_of(disk.elements);
  const std::set<std::string> ids(listed.begin(), listed.end());
  // The list size is checked apart from the set, which would hide an element written twice. With
  // 51 elements and 51 different ids found, nothing is lost or repeated.
  EXPECT_EQ(disk.elements.size(), std::size_t{kPatches + 1});
  for (int i = 0; i < kPatches; ++i) EXPECT_TRUE(ids.count("e" + std::to_string(i))) << i;
  EXPECT_TRUE(ids.count("first"));
  // The order in which the threads got their turn is open, but the snapshot must list the elements
  // in the same order as the file.
  EXPECT_EQ(ids_of(element_snapshot("p1")->elements), ids_of(disk.elements));
}
