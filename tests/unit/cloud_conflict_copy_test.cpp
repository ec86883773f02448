// Conflict copies: fresh ids with references following them, the copy's
// place in the board list, and the whole job on real files.
#include <gtest/gtest.h>

#include <thread>

#include "cloud/sync/conflict_copy.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza;
using namespace quenza::model;
using quenza::cloud::sync::add_conflict_copy_to_board_list;
using quenza::cloud::sync::create_conflict_copy;
using quenza::cloud::sync::make_conflict_copy;

namespace {

BoardData source_board() {
  BoardData data;
  data.board = board("src", 7);
  data.board.cloudId = "src";
  data.board.synced = true;
  data.board.sortKey = "a0";
  data.board.parentId = "folder";
  data.board.userId = "me";
  data.elements.push_back(note("n1"));
  ColumnElement column = with_geometry(ColumnElement{}, "col");
  column.children = {"img", "elsewhere"};
  data.elements.push_back(column);
  ImageElement img = with_geometry(ImageElement{}, "img");
  img.parentColumn = "col";
  data.elements.push_back(img);
  ConnectorElement link = with_geometry(ConnectorElement{}, "con");
  link.startEndpoint = ConnectorEndpoint{AttachedEndpoint{"n1", "top"}};
  link.endEndpoint = ConnectorEndpoint{FreeEndpoint{5, 6}};
  data.elements.push_back(link);
  data.elements.push_back(note("n1", "duplicate id"));
  data.viewport = ViewportState{2, 3, 4};
  for (auto& e : data.elements) {
    e.common().syncVersion = 7;
    e.common().synced = true;
  }
  return data;
}

TEST(ConflictCopy, FreshIdsAndReferencesThatFollowThem) {
  BoardData src = source_board();
  auto copy = make_conflict_copy(src);
  const Board& b = copy.data.board;
  EXPECT_EQ(b.id.size(), 36u);
  EXPECT_NE(b.id, "src");
  EXPECT_EQ(b.name, "Board src (Conflict Copy)");
  EXPECT_FALSE(b.cloudId);
  EXPECT_FALSE(b.sortKey);
  EXPECT_EQ(b.syncVersion, 1);
  EXPECT_FALSE(b.synced);
  EXPECT_EQ(b.createdAt, src.board.createdAt);
  EXPECT_EQ(b.parentId, "folder");
  EXPECT_EQ(copy.board, b);
  EXPECT_EQ(copy.data.viewport, src.viewport);

  const auto& els = copy.data.elements;
  ASSERT_EQ(els.size(), 5u);
  for (const auto& e : els) {
    EXPECT_EQ(e.common().syncVersion, 1);
    EXPECT_FALSE(e.common().synced);
  }
  EXPECT_EQ(els[0].id(), els[4].id());  // one id, one new id
  EXPECT_NE(els[0].id(), "n1");
  const auto* column = els[1].get_if<ColumnElement>();
  EXPECT_EQ(column->children, (std::vector<std::string>{els[2].id(), "elsewhere"}));
  EXPECT_EQ(els[2].get_if<ImageElement>()->parentColumn, els[1].id());
  const auto* con = els[3].get_if<ConnectorElement>();
  EXPECT_EQ(std::get<AttachedEndpoint>(con->startEndpoint.data),
            (AttachedEndpoint{els[0].id(), "top"}));
  EXPECT_EQ(con->endEndpoint, (ConnectorEndpoint{FreeEndpoint{5, 6}}));

  const auto& c = copy.conflict;
  EXPECT_EQ(c.boardId, "src");
  EXPECT_EQ(c.boardName, "Board src");
  EXPECT_EQ(c.localVersion, 7);
  EXPECT_EQ(c.localModifiedAt, src.board.updatedAt);
  EXPECT_EQ(c.conflictCopyId, b.id);
  EXPECT_TRUE(c.detectedAt);

  // A copy of a copy carries the suffix twice.
  EXPECT_EQ(make_conflict_copy(copy.data).data.board.name,
            "Board src (Conflict Copy) (Conflict Copy)");
}

TEST(ConflictCopy, PlacedLastInItsFolderAndKeylessSiblingsGetKeys) {
  BoardList list;
  Board keyed = board("keyed");
  keyed.parentId = "folder";
  keyed.sortKey = "a5";
  Board keyless = board("keyless");
  keyless.parentId = "folder";
  Board other = board("other");  // another folder
  list.boards = {keyed, keyless, other};
  auto conflict = add_conflict_copy_to_board_list(list, make_conflict_copy(source_board()),
                                                  std::string(""));
  ASSERT_EQ(list.boards.size(), 4u);
  const Board& added = list.boards.back();
  EXPECT_EQ(conflict.conflictCopyId, added.id);
  ASSERT_TRUE(added.sortKey);
  ASSERT_TRUE(list.boards[1].sortKey);
  EXPECT_EQ(list.boards[1].placementPending, true);
  EXPECT_GT(*added.sortKey, *list.boards[1].sortKey);
  EXPECT_GT(*added.sortKey, "a5");
  EXPECT_FALSE(added.placementPending);
  EXPECT_FALSE(list.boards[2].sortKey);
}

class ConflictCopyFiles : public StorageTest {};

TEST_F(ConflictCopyFiles, WritesTheCopyAndListsIt) {
  auto r = roots();
  ASSERT_TRUE(storage::save_boards_list(r, storage::default_board_list()).ok());
  auto conflict = create_conflict_copy(r, source_board());
  ASSERT_TRUE(conflict.ok()) << conflict.message();
  auto list = storage::load_boards_list(r);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->boards.size(), 1u);
  EXPECT_EQ(list->boards[0].id, *conflict->conflictCopyId);
  auto stored = storage::load_board(r, *conflict->conflictCopyId);
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(stored->elements.size(), 5u);
  EXPECT_FALSE(fs::exists(board_path("src")));  // the source is never touched
}

// Copies made at once, as several boards in conflict during one pull, all
// end up in boards.json.
TEST_F(ConflictCopyFiles, ConcurrentCopiesAreAllListed) {
  auto r = roots();
  ASSERT_TRUE(storage::save_boards_list(r, storage::default_board_list()).ok());
  std::vector<std::thread> threads;
  std::atomic<int> ok = 0;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (create_conflict_copy(r, source_board()).ok()) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(storage::load_boards_list(r)->boards.size(), 8u);
}

}  // namespace
