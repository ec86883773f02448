// Keys for a board entering a folder.
#include <gtest/gtest.h>

#include "board_order/placement.h"

using namespace quenza::board_order;
using quenza::model::Board;

namespace {

// The defaults describe a top-level board with no key, owner or cloud id that is no template, so a
// test spells out just the fields that decide its case.
BoardOrderEntry entry(std::string id, std::optional<std::string> key = std::nullopt,
                      std::optional<std::string> owner = std::nullopt,
                      std::optional<std::string> parent = std::nullopt, bool tmpl = false,
                      std::optional<std::string> cloud = std::nullopt) {
  BoardOrderEntry e;
  e.id = std::move(id);
  e.sortKey = std::move(key);
  e.userId = std::move(owner);
  e.parentId = std::move(parent);
  e.isTemplate = tmpl;
  e.cloudId = std::move(cloud);
  return e;
}

// Key and parent have no defaults because placement depends on both; the owner may be left out.
Board board(std::string id, std::optional<std::string> key, std::optional<std::string> parent,
            std::optional<std::string> owner = std::nullopt) {
  Board b;
  b.id = std::move(id);
  b.sortKey = std::move(key);
  b.parentId = std::move(parent);
  b.userId = std::move(owner);
  return b;
}

}  // namespace

TEST(FolderEndKey, KeylessSiblingsFirstThenTheNewBoard) {
  // The siblings here are k0, k1, zz, yy and top-empty. The entries under parent P, with the
  // template flag and with owner U are left out, so their keys b5, c0 and d0 do not move the end
  // of the folder. An empty parent string counts as top level, like no parent at all.
  auto r = mint_folder_end_sort_key({entry("k0", "a0"), entry("k1", "a1"), entry("zz"),
                                     entry("yy", std::nullopt, std::nullopt, std::nullopt, false, "c0"),
                                     entry("other-parent", "b5", std::nullopt, "P"),
                                     entry("tmpl", "c0", std::nullopt, std::nullopt, true),
                                     entry("owned", "d0", "U"), entry("top-empty", std::nullopt, std::nullopt, "")},
                                    std::nullopt, std::nullopt, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // "yy" sorts by its cloud id c0, before "top-empty" and "zz".
  EXPECT_EQ(r.value().sibling_keys,
            (std::vector<KeyAssignment>{{"yy", "a2"}, {"top-empty", "a3"}, {"zz", "a4"}}));
  // The highest sibling key is a1, so the three keyless siblings take a2 to a4 and the new board
  // follows with a5.
  EXPECT_EQ(r.value().key, "a5");

  // With no sibling there is no lower bound, and the keys start at a0.
  auto empty = mint_folder_end_sort_key({}, std::nullopt, std::nullopt, false);
  EXPECT_EQ(empty.value().key, "a0");
  EXPECT_TRUE(empty.value().sibling_keys.empty());
}

TEST(FolderEndKey, ViewerDecidesWhoIsASiblingAndBlankIsRefused) {
  // Viewer U does not see V's board, so a9 is ignored and the new key follows a5.
  auto mine = mint_folder_end_sort_key({entry("u", "a5", "U"), entry("v", "a9", "V")},
                                       std::string("U"), std::nullopt, false);
  EXPECT_EQ(mine.value().key, "a6");
  auto blank = mint_folder_end_sort_key({}, std::string(""), std::nullopt, false);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(),
            "viewer_blank: the viewer must be a user id, or None for a device with no cloud "
            "account: a blank string says neither");
  // A sibling's malformed key is not skipped: it serves as the lower bound, and the call fails on
  // it.
  auto malformed = mint_folder_end_sort_key({entry("x", "a00")}, std::nullopt, std::nullopt, false);
  EXPECT_EQ(malformed.error().code, SortKeyCode::bound_invalid_lower);
}

TEST(BoardSortKey, OwnersAndRebalance) {
  std::vector<Board> boards = {board("a", "a0", "F"), board("b", std::nullopt, "F"),
                               board("m", std::nullopt, std::nullopt), board("theirs", "x", std::nullopt, "W")};
  // Board b has no key, so it is given one before m is placed behind it. Board a keeps a0 and is
  // not listed, since the result holds just the keys to be assigned.
  EXPECT_EQ(mint_board_sort_key(boards, "m", std::string("F"), std::nullopt),
            (std::vector<KeyAssignment>{{"b", "a1"}, {"m", "a2"}}));
  // A board of another owner, or an unknown id, gives an empty list and not an error.
  EXPECT_TRUE(mint_board_sort_key(boards, "theirs", std::string("F"), std::string("U")).empty());
  EXPECT_TRUE(mint_board_sort_key(boards, "theirs", std::string("F"), std::nullopt).empty());
  EXPECT_TRUE(mint_board_sort_key(boards, "nobody", std::nullopt, std::nullopt).empty());

  // A folder whose last key leaves no room under the length limit is given
  // fresh keys in viewer order, the placed board last.
  const std::string longest = "z" + std::string(127, 'z');
  std::vector<Board> full = {board("p", longest, "G"), board("q", "a0", "G"), board("r", std::nullopt, "G"),
                             board("new", std::nullopt, std::nullopt)};
  // The fresh keys start again at a0. Every sibling is listed, even q, whose key stays the same; r
  // comes after p because keyless boards follow the keyed ones.
  EXPECT_EQ(mint_board_sort_key(full, "new", std::string("G"), std::nullopt),
            (std::vector<KeyAssignment>{{"q", "a0"}, {"p", "a1"}, {"r", "a2"}, {"new", "a3"}}));
}
