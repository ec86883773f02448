// boards.json: its exact form, the viewer order, and refusing to treat a
// list it could not read as empty.
#include "board_order/viewer_order.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "storage/list_boards.h"
#include "storage/save_board.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;
using quenza::board_order::BoardOrderEntry;
using quenza::board_order::compare_for_viewer;

// Covers boards.json as a whole: its text form, the order in which entries are written, and what
// happens when it cannot be read. A save writes entries in viewer order, and a listing then
// returns them in file order without sorting again. Any read failure must surface as an error,
// because a save starts from the loaded list and would otherwise write back a list without the
// existing entries. The comparison function and the marking of a synced entry are tested on values
// in memory.
class BoardsListTest : public StorageTest {};

TEST_F(BoardsListTest, DefaultListIsWrittenInItsExactForm) {
  auto r = roots();
  // No boards.json exists yet, and that alone yields the default list instead of an error.
  auto list = load_boards_list(r);
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(list->version, "0.4.0");
  ASSERT_TRUE(save_boards_list(r, *list).ok());
  EXPECT_EQ(slurp(boards_json()), "{\n  \"version\": \"0.4.0\",\n  \"boards\": []\n}");
}

TEST_F(BoardsListTest, SaveWritesViewerOrderWithoutChangingTheCallersList) {
  auto r = roots();
  model::BoardList list = default_board_list();
  auto b = board("B");
  b.sortKey = "a1";
  auto a = board("A");
  a.sortKey = "a0";
  list.boards = {b, a};
  ASSERT_TRUE(save_boards_list(r, list).ok());
  // The save sorts a copy: the caller still has B first, though the file has A first because "a0"
  // sorts before "a1".
  EXPECT_EQ(list.boards[0].id, "B");
  auto back = list_boards(r);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->at(0).id, "A");
  EXPECT_EQ(back->at(1).id, "B");
}

TEST(ViewerOrder, OwnershipThenKeyThenTieText) {
  auto entry = [](std::string id, std::optional<std::string> key, std::optional<std::string> owner,
                  std::optional<std::string> cloud = std::nullopt) {
    BoardOrderEntry e;
    e.id = std::move(id);
    e.sortKey = std::move(key);
    e.userId = std::move(owner);
    e.cloudId = std::move(cloud);
    return e;
  };
  const std::optional<std::string> U = "U", none;
  struct Case {
    BoardOrderEntry first, second;
    std::optional<std::string> viewer;
  };
  // In each case the first entry must win. A board of the viewer's own, or one without an owner,
  // precedes another user's even with the later key "z9" against "a0". With no viewer, the
  // ownerless board still comes first. Within a group a keyed board precedes a keyless one, and
  // "a0" precedes the longer "a00". On equal keys the cloud ids decide, so "c1" beats "c2"
  // although the ids "z" and "a" would say the opposite.
  for (const auto& c : std::vector<Case>{
           {entry("x", "z9", "U"), entry("y", "a0", "other"), U},
           {entry("x", std::nullopt, std::nullopt), entry("y", "a0", "other"), U},
           {entry("x", std::nullopt, std::nullopt), entry("y", "a0", "U"), none},
           {entry("x", "a0", std::nullopt), entry("y", std::nullopt, std::nullopt), none},
           {entry("b", std::nullopt, std::nullopt), entry("c", std::nullopt, std::nullopt), none},
           {entry("z", "a0", std::nullopt, "c1"), entry("a", "a0", std::nullopt, "c2"), none},
           {entry("a", "a0", std::nullopt, ""), entry("z", "a0", std::nullopt, "b"), none},
           {entry("x", "a0", std::nullopt), entry("y", "a00", std::nullopt), none},
       }) {
    EXPECT_LT(compare_for_viewer(c.first, c.second, c.viewer), 0) << c.first.id << " vs " << c.second.id;
    // Swapping the arguments must flip the sign, since a sort needs a consistent order.
    EXPECT_GT(compare_for_viewer(c.second, c.first, c.viewer), 0);
  }
}

TEST_F(BoardsListTest, ListAnswersFileOrderAndRefusesBadFiles) {
  auto r = roots();
  auto empty = list_boards(r);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  model::BoardList list = default_board_list();
  auto t = board("tmpl");
  t.isTemplate = true;
  auto other = board("theirs");
  other.userId = "someone";
  list.boards = {board("z"), other, t, board("a")};
  // Written directly, because save_boards_list would put the entries in viewer order. The listing
  // must keep this order, along with the template and the other user's board.
  spit(boards_json(), model::to_pretty(list));
  auto listed = list_boards(r);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), list.boards);

  spit(boards_json(), "{not json");
  auto bad = list_boards(r);
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // parser's own detail open.
  EXPECT_EQ(bad.message().rfind("Failed to parse boards.json: ", 0), 0u) << bad.message();
  EXPECT_EQ(slurp(boards_json()), "{not json");

  // One byte over the cap still rounds to 128.0 MB in the message. The text is also still not
  // JSON, so getting this message shows that the size is judged before parsing.
  fs::resize_file(boards_json(), kReadCapBytes + 1);
  EXPECT_EQ(list_boards(r).message(),
            "boards.json is 128.0 MB, above the 128 MB this app will load. The most likely cause "
            "is corruption.");
}

// A boards.json that exists but cannot be examined (here a symbolic link
// loop) must not read as a new, empty list: the next write would replace
// every entry.
TEST_F(BoardsListTest, UnreadableMetadataIsAnErrorNotAnEmptyList) {
  auto r = roots();
  // Called for its side effect: it creates the data root in which boards.json is about to be
  // placed.
  ASSERT_TRUE(r.boards_dir().ok());
  // The target is relative to the link's own folder, so the link points at itself.
  fs::create_symlink("boards.json", boards_json());
  auto loaded = load_boards_list(r);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message().rfind("Failed to read boards.json: ", 0), 0u) << loaded.message();
  EXPECT_FALSE(list_boards(r).ok());

  auto saved = save_board(r, board_data("b1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), loaded.message());
  EXPECT_TRUE(fs::is_symlink(boards_json())) << "the list was not replaced";
}

TEST_F(BoardsListTest, SaveIntoUnparseableListFailsAndKeepsTheFile) {
  auto r = roots();
  ASSERT_TRUE(r.boards_dir().ok());
  // The text breaks off inside the first entry, as after an interrupted write. Treating it as
  // empty would lose the board "keep".
  spit(boards_json(), "{\"version\":\"0.4.0\",\"boards\":[{\"id\":\"keep\"");
  auto saved = save_board(r, board_data("b1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message().rfind("Failed to parse boards.json: ", 0), 0u) << saved.message();
  EXPECT_EQ(slurp(boards_json()), "{\"version\":\"0.4.0\",\"boards\":[{\"id\":\"keep\"");
}

TEST(BoardsListEntry, MarkSyncedUpdatesEntryAndBaseline) {
  model::BoardList list = default_board_list();
  list.boards = {board("b1")};
  model::CloudBoard row;
  row.id = "nope";
  // A row whose id is not in the list adds neither an entry nor a baseline.
  mark_board_entry_synced(list, row);
  EXPECT_TRUE(list.cloudMetadataBaselines.empty());
  row.id = "b1";
  row.name = "Renamed";
  row.cloudId = "c1";
  row.syncVersion = 4;
  row.updatedAt = "2026-02-02T00:00:00+00:00";
  mark_board_entry_synced(list, row);
  EXPECT_TRUE(list.boards[0].synced);
  EXPECT_EQ(list.boards[0].cloudId, "c1");
  EXPECT_EQ(list.boards[0].syncVersion, 4);
  EXPECT_EQ(list.cloudMetadataBaselines.at("b1").name, "Renamed");
}
