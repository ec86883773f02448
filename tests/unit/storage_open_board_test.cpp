// Opening a board: fix-ups written back once, legacy image paths only under
// the board's sync claim, and the bookkeeping recorded either way.
#include "cloud/sync/board_sync_lock.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/open_board.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;

namespace {

class OpenBoardTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(boards_dir());
    fs::create_directories(local() / "images");
    images = (local() / "images").string();
  }
  void write(const std::string& id, const std::string& json) { spit(board_path(id), json); }
  std::string board_json(const std::string& id, const std::string& elements,
                         const std::string& extra = "") {
    return "{\"board\":{\"id\":\"" + id +
           "\",\"name\":\"N\",\"createdAt\":\"c\",\"updatedAt\":\"u\",\"syncVersion\":4},"
           "\"elements\":[" + elements + "]" + extra + "}";
  }
  std::string image_json(const std::string& id, const std::string& src) {
    return "{\"type\":\"image\",\"id\":\"" + id + "\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,"
           "\"rotation\":0,\"zIndex\":0,\"src\":\"" + src +
           "\",\"originalWidth\":10,\"originalHeight\":10,\"syncVersion\":1,\"synced\":true}";
  }
  std::string images;
};

}  // namespace

TEST_F(OpenBoardTest, ErrorsInStepOrder) {
  auto r = roots();
  EXPECT_EQ(get_board(r, "a/b").message(), "Invalid board ID format");
  EXPECT_EQ(get_board(r, "missing").message(), "Board not found: missing");
  write("empty", "{}");
  EXPECT_EQ(get_board(r, "empty").message(), "Board file missing elements field");
  write("obj", "{\"elements\":{}}");
  EXPECT_EQ(get_board(r, "obj").message(), "Board elements must be an array");
  write("nob", "{\"elements\":[]}");
  EXPECT_EQ(get_board(r, "nob").message(), "Failed to parse board data: missing field `board`");
}

TEST_F(OpenBoardTest, LegacyAbsolutePathsBecomeBareNamesInASortedPrettyFile) {
  auto r = roots();
  write("leg", board_json("leg", image_json("i1", images + "/pic.png") + "," +
                                     image_json("i2", images + "/sub/pic.png") + "," +
                                     image_json("i3", images + "/../images/pic.png"),
                          ",\"zExtra\":{\"b\":1,\"a\":2}"));
  auto opened = get_board(r, "leg");
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->elements[0].get_if<model::ImageElement>()->src, "pic.png");
  EXPECT_EQ(opened->elements[1].get_if<model::ImageElement>()->src, images + "/sub/pic.png");
  EXPECT_EQ(opened->elements[2].get_if<model::ImageElement>()->src, images + "/../images/pic.png");
  const auto file = slurp(board_path("leg"));
  EXPECT_EQ(file.rfind("{\n  \"board\": {\n", 0), 0u) << file.substr(0, 80);
  EXPECT_NE(file.find("\"zExtra\": {\n    \"a\": 2,\n    \"b\": 1\n  }"), std::string::npos)
      << "unknown keys survive, sorted";
  EXPECT_TRUE(logged("Rewrote legacy absolute image paths to bare filenames in board leg (#3632)"));
  EXPECT_TRUE(logged("Migrated legacy element shapes in board leg"));

  const auto stamp = file_stamp(board_path("leg"));
  ASSERT_TRUE(get_board(r, "leg").ok());
  EXPECT_EQ(file_stamp(board_path("leg")), stamp) << "nothing left to fix: no second write";
}

TEST_F(OpenBoardTest, ClaimedBoardKeepsLegacyPathsButStillGetsTodoMigration) {
  auto r = roots();
  const std::string todo =
      "{\"type\":\"todo\",\"id\":\"t1\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,"
      "\"zIndex\":0,\"content\":\"milk\",\"completed\":true}";
  write("busy", board_json("busy", image_json("i1", images + "/pic.png") + "," + todo));
  auto claim = quenza::cloud::sync::try_lock_board_sync("busy");
  ASSERT_TRUE(claim);
  auto opened = get_board(r, "busy");
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->elements[0].get_if<model::ImageElement>()->src, images + "/pic.png");
  const auto* t = opened->elements[1].get_if<model::TodoElement>();
  ASSERT_TRUE(t);
  ASSERT_EQ(t->items.size(), 1u);
  EXPECT_EQ(t->items[0].text, "milk");
  EXPECT_TRUE(t->items[0].completed);
  EXPECT_EQ(t->items[0].id.size(), 36u);
  EXPECT_TRUE(logged("Board busy is being synced; leaving its legacy image paths for the next open"));
  EXPECT_NE(slurp(board_path("busy")).find("\"items\""), std::string::npos) << "written back";
  EXPECT_NE(slurp(board_path("busy")).find(images + "/pic.png"), std::string::npos);
}

TEST_F(OpenBoardTest, CleanBoardIsNotWrittenButIsRecorded) {
  auto r = roots();
  forget_element_snapshot("clean");
  const auto text = board_json("clean", image_json("i1", "pic.png"), ",\"viewport\":null");
  write("clean", text);
  const auto counter = dirty_edit_counter("clean");
  auto opened = get_board(r, "clean");
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->viewport, std::nullopt);
  EXPECT_EQ(slurp(board_path("clean")), text);
  EXPECT_EQ(dirty_edit_counter("clean"), counter);
  EXPECT_EQ(known_sync_version("clean")->version, 4);
  ASSERT_TRUE(element_snapshot("clean"));
  EXPECT_EQ(element_snapshot("clean")->version, 4);
  EXPECT_EQ(element_snapshot("clean")->elements, opened->elements);
}

// A pull that lands between get_board's read and its write-back of a todo
// migration is not reverted: the newer file is read again under the
// board's writer lock, and it is what the open answers.
TEST_F(OpenBoardTest, WriteBackNeverRevertsAConcurrentPull) {
  auto r = roots();
  const std::string todo =
      "{\"type\":\"todo\",\"id\":\"t1\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,"
      "\"zIndex\":0,\"content\":\"old\",\"completed\":false}";
  write("raced", board_json("raced", todo));
  auto pulled = board_data("raced", {note("from-cloud")}, 12);
  set_open_board_read_hook([&](std::string_view id) {
    if (id == "raced") ASSERT_TRUE(save_board_file(r, pulled).ok());
  });
  auto opened = get_board(r, "raced");
  set_open_board_read_hook({});
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->board.syncVersion, 12);
  EXPECT_EQ(ids_of(opened->elements), std::vector<std::string>{"from-cloud"});
  EXPECT_EQ(model::from_text<model::BoardData>(slurp(board_path("raced"))).value(), pulled);
  EXPECT_FALSE(logged("Migrated legacy element shapes in board raced"));
}

// A clean file opens without the generic document; one that the strict
// reader refuses (a repeated key) still opens the way it always did.
TEST_F(OpenBoardTest, RepeatedKeysStillOpenThroughTheGenericDocument) {
  auto r = roots();
  std::string img = image_json("i1", "first.png");
  img.insert(img.size() - 1, ",\"src\":\"second.png\"");
  write("dup", board_json("dup", img));
  auto opened = get_board(r, "dup");
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened->elements[0].get_if<model::ImageElement>()->src, "second.png");
}
