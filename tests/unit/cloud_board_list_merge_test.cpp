// The pull's board list merged with boards.json as the user changed it
// during the pull: the user's edits are never lost.
#include <gtest/gtest.h>

#include <thread>

#include "cloud/sync/pull/board_list_merge.h"
#include "storage/boards_list_file.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza;
using namespace quenza::model;
using quenza::cloud::sync::merge_board_lists;
using quenza::cloud::sync::rebuild_merged_board_list;

namespace {

BoardList list_of(std::vector<Board> boards) {
  BoardList l;
  l.boards = std::move(boards);
  return l;
}

Board with_name(Board b, std::string name) {
  b.name = std::move(name);
  return b;
}

TEST(BoardListMerge, UserEditsWinWhereBothChanged) {
  Board a = board("a"), b = board("b"), c = board("c"), d = board("d");
  a.synced = true;
  BoardList base = list_of({a, b, c, d});
  // The pull renames a, gives b a key, marks c synced with a new name, and
  // drops d; it also downloads e.
  Board c_ours = with_name(c, "cloud c");
  c_ours.synced = true;
  Board b_ours = b;
  b_ours.sortKey = "a1";
  BoardList ours = list_of({with_name(a, "cloud a"), b_ours, c_ours, d, board("e")});
  ours.boards.erase(ours.boards.begin() + 3);  // d auto-deleted
  // Meanwhile the user renames a, collapses c, edits d, deletes b... no:
  // keeps b, creates f.
  Board c_disk = c;
  c_disk.isCollapsed = true;
  BoardList disk = list_of({with_name(a, "user a"), b, c_disk, with_name(d, "user d"), board("f")});
  disk.cloudMetadataBaselines["a"] = {"user base", std::nullopt};

  auto merged = merge_board_lists(base, ours, disk);
  ASSERT_TRUE(merged.ok()) << merged.message();
  const auto& m = merged->boards;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].name, "user a");          // both changed: disk wins
  EXPECT_EQ(m[1].sortKey, "a1");           // only the pull changed it
  EXPECT_EQ(m[2].name, "cloud c");         // the pull's value
  EXPECT_EQ(m[2].isCollapsed, true);       // the user's value
  EXPECT_FALSE(m[2].synced);               // edited on disk: the disk's synced
  EXPECT_EQ(m[3].id, "f");                 // created during the pull, in its place
  EXPECT_EQ(m[4].id, "e");                 // downloaded: appended
  EXPECT_EQ(merged->cloudMetadataBaselines.at("a").name, "user base");
}

TEST(BoardListMerge, BoardsDeletedOnDiskAreNotBroughtBack) {
  Board a = board("a");
  BoardList base = list_of({a});
  BoardList ours = list_of({with_name(a, "cloud a")});
  BoardList disk;
  auto merged = merge_board_lists(base, ours, disk);
  ASSERT_TRUE(merged.ok());
  EXPECT_TRUE(merged->boards.empty());
}

class BoardListMergeFiles : public StorageTest {};

TEST_F(BoardListMergeFiles, RebuildKeepsEditsMadeMeanwhileAndMovesTheBase) {
  auto r = roots();
  BoardList start = storage::default_board_list();
  start.boards = {board("a"), board("b")};
  ASSERT_TRUE(storage::save_boards_list(r, start).ok());
  BoardList base = storage::load_boards_list(r).value();
  BoardList ours = storage::clone_board_list(base);
  for (auto& b : ours.boards)
    if (b.id == "b") b.sortKey = "a3";
  // The user renames a while the pull works.
  {
    auto lock = storage::lock_boards_list();
    auto disk = storage::load_boards_list(r).value();
    for (auto& b : disk.boards)
      if (b.id == "a") b.name = "renamed";
    ASSERT_TRUE(storage::save_boards_list(r, disk).ok());
  }
  ASSERT_TRUE(rebuild_merged_board_list(r, base, ours).ok());
  auto now = storage::load_boards_list(r).value();
  ASSERT_EQ(now.boards.size(), 2u);
  for (const auto& b : now.boards) {
    if (b.id == "a") { EXPECT_EQ(b.name, "renamed"); }
    if (b.id == "b") { EXPECT_EQ(b.sortKey, "a3"); }
  }
  EXPECT_EQ(base, ours);
}

}  // namespace
