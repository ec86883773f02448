// Element patches: merge order, the snapshot as base, and the delta ids.
#include "storage/board_bookkeeping.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;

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

namespace {

class PatchTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
      forget_known_sync_version(id);
      forget_element_snapshot(id);
      forget_dirty_elements(id);
    }
  }
  ElementPatch patch(const std::string& id, std::vector<model::Element> changed,
                     std::vector<std::string> removed = {}, int version = 1) {
    return ElementPatch{board(id, version), std::move(changed), std::move(removed), std::nullopt};
  }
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
  spit(board_path("p3"), model::to_compact(theirs));
  const auto counter = dirty_edit_counter("p3");

  auto saved = save_elements_patch(r, patch("p3", {note("b")}, {}, 2));
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_FALSE(saved.value());
  EXPECT_EQ(on_disk("p3"), theirs);
  EXPECT_FALSE(element_snapshot("p3"));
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
  EXPECT_TRUE(save_elements_patch(r, patch("p4", {note("extra")}, {"e0"})).value());

  forget_known_sync_version("p4");
  spit(board_path("p4"), "{\"board\":{}}");
  EXPECT_EQ(save_elements_patch(r, patch("p4", {note("x")})).message(),
            "Board file missing elements field");
}
