// Opening a board: fix-ups written back once, legacy image paths only under
// the board's sync claim, and the bookkeeping recorded either way.
#include "storage/board_sync_lock.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/open_board.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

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
  auto claim = quenza::storage::try_lock_board_sync("busy");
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
    if (id == "raced") { ASSERT_TRUE(save_board_file(r, pulled).ok()); }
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

// A board file that holds another board's id is refused, before anything is
// written or recorded: opened, its content would be saved over that board.
TEST_F(OpenBoardTest, FileHoldingAnotherBoardsIdIsRefusedAndChangesNothing) {
  auto r = roots();
  write("victim", board_json("victim", image_json("mine", "mine.png")));
  ASSERT_TRUE(get_board(r, "victim").ok());
  const auto victim_file = slurp(board_path("victim"));
  const auto victim_snapshot = element_snapshot("victim");
  const auto victim_version = known_sync_version("victim");
  const std::string todo =
      "{\"type\":\"todo\",\"id\":\"t1\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,"
      "\"zIndex\":0,\"content\":\"old\",\"completed\":false}";
  const std::string message =
      "Board file board-copy.json holds the board victim, not copy; it was not opened and nothing "
      "was changed";
  // A clean copy, one that needs a fix-up, and one found by a legacy path.
  for (const auto& copy : {board_json("victim", image_json("theirs", "theirs.png")),
                           board_json("victim", todo),
                           board_json("victim", image_json("theirs", images + "/pic.png"))}) {
    write("copy", copy);
    auto opened = get_board(r, "copy");
    ASSERT_FALSE(opened.ok()) << copy;
    EXPECT_EQ(opened.message(), message);
    EXPECT_EQ(slurp(board_path("copy")), copy);
    EXPECT_EQ(slurp(board_path("victim")), victim_file);
    ASSERT_TRUE(element_snapshot("victim"));
    EXPECT_EQ(element_snapshot("victim")->elements, victim_snapshot->elements);
    EXPECT_EQ(known_sync_version("victim")->version, victim_version->version);
  }
  EXPECT_FALSE(known_sync_version("copy"));
}

// The fix-ups are written back only for a board that then opens: a file
// that fails to read as a board is left exactly as it was.
TEST_F(OpenBoardTest, BoardThatFailsToOpenIsNotRewritten) {
  auto r = roots();
  const std::string todo =
      "{\"type\":\"todo\",\"id\":\"t1\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,"
      "\"zIndex\":0,\"content\":\"old\",\"completed\":false}";
  struct Case {
    std::string file, message;
  };
  for (const auto& c : std::vector<Case>{
           {"{\"board\":{\"id\":\"broken\",\"name\":\"N\",\"createdAt\":\"c\"},\"elements\":[" + todo + "]}",
            "Failed to parse board data: missing field `updatedAt`"},
           {board_json("broken", todo + ",{\"type\":\"image\",\"id\":\"i\"}"),
            "Failed to parse board data: missing field `x` at [1]"},
           {board_json("broken", image_json("i1", images + "/pic.png"), ",\"viewport\":{\"zoom\":1}"),
            "Failed to parse board data: missing field `panX`"},
       }) {
    write("broken", c.file);
    auto opened = get_board(r, "broken");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message().substr(0, c.message.size()), c.message) << opened.message();
    EXPECT_EQ(slurp(board_path("broken")), c.file);
  }
  EXPECT_FALSE(logged("Migrated legacy element shapes in board broken"));
}

// What Quenza does not understand survives a write-back as it was written:
// numbers beyond a 64-bit float, a 30-digit integer and repeated keys.
TEST_F(OpenBoardTest, WriteBackKeepsUnknownNumbersAndRepeatedKeysAsWritten) {
  auto r = roots();
  const std::string odd =
      "\"zBig\":1e400,\"zTiny\":1e-400,\"zLong\":123456789012345678901234567890,"
      "\"zNeg\":-0.0,\"zExp\":2E+3,\"zRep\":1,\"zRep\":[2,1.50]";
  const std::string todo =
      "{\"type\":\"todo\",\"id\":\"t1\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,"
      "\"zIndex\":0,\"content\":\"old\",\"completed\":false," + odd + "}";
  write("odd", "{\"board\":{\"id\":\"odd\",\"name\":\"N\",\"createdAt\":\"c\",\"updatedAt\":\"u\","
               "\"syncVersion\":4," + odd + "},\"elements\":[" + todo + "]," + odd + "}");
  auto opened = get_board(r, "odd");
  ASSERT_TRUE(opened.ok()) << opened.message();
  ASSERT_TRUE(opened->elements[0].get_if<model::TodoElement>());
  EXPECT_EQ(opened->elements[0].get_if<model::TodoElement>()->items.at(0).text, "old");
  const auto file = slurp(board_path("odd"));
  ASSERT_TRUE(logged("Migrated legacy element shapes in board odd")) << "written back";
  // In the board, in the element and at the top, each in its sorted place.
  for (const std::string indent : {"    ", "      ", "  "}) {
    const std::vector<std::string> members = {
        "\"zBig\": 1e400,",
        "\"zExp\": 2E+3,",
        "\"zLong\": 123456789012345678901234567890,",
        "\"zNeg\": -0.0,",
        "\"zRep\": 1,\n" + indent + "\"zRep\": [\n" + indent + "  2,\n" + indent + "  1.50\n" + indent + "],",
        "\"zTiny\": 1e-400"};
    for (const auto& member : members)
      EXPECT_NE(file.find("\n" + indent + member), std::string::npos)
          << member << " at indent " << indent.size() << ":\n" << file;
  }
  const auto stamp = file_stamp(board_path("odd"));
  ASSERT_TRUE(get_board(r, "odd").ok());
  EXPECT_EQ(file_stamp(board_path("odd")), stamp) << "nothing left to fix: no second write";
}

// A board file another writer left (or this app in an earlier run) answers
// the page exactly the compact text of the records it holds: the file
// itself when it already is that text, a text written anew when it is laid
// out, spelt or ordered any other way, or when the open brings it up to
// date. Either way the records go to the snapshot and the file is not taken
// for this process's own write.
TEST_F(OpenBoardTest, AnotherWritersFileAnswersExactlyTheCompactTextOfItsRecords) {
  auto r = roots();
  model::BoardData data = board_data("ab", {note("n1", "a/b and caf\xc3\xa9\nnext line"), image("i1", "pic.png", "thumb.png")}, 4);
  model::TodoElement todo = with_geometry(model::TodoElement{}, "t1");
  todo.items = {{"it1", "milk", true, std::nullopt}, {"it2", "eggs", false, 1}};
  data.elements.push_back(todo);
  data.viewport = model::ViewportState{1.5, -20, 30};
  const std::string compact = model::to_compact(data);
  auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  ASSERT_NE(compact.find("\"rotation\":0.0"), std::string::npos);

  struct Case {
    std::string name;
    std::string text;
    bool as_is;  // the file already is the answer
  } cases[] = {
      {"compact", compact, true},
      {"negative zero, written as the writer writes it", replaced(compact, "\"rotation\":0.0", "\"rotation\":-0.0"), true},
      {"pretty", model::to_pretty(data), false},
      {"a line feed at the end", compact + "\n", false},
      {"reordered members",
       "{\"elements\":" + model::to_compact(data.elements) + ",\"board\":" + model::to_compact(data.board) +
           ",\"viewport\":" + model::to_compact(*data.viewport) + "}",
       false},
      {"an integer literal for a float", replaced(compact, "\"x\":10.0", "\"x\":10"), false},
      {"an exponent", replaced(compact, "\"width\":100.0", "\"width\":1e2"), false},
      {"an integer negative zero", replaced(compact, "\"rotation\":0.0", "\"rotation\":-0"), false},
      {"an escaped slash", replaced(compact, "a/b", "a\\/b"), false},
      {"an escaped letter", replaced(compact, "caf\xc3\xa9", "caf\\u00e9"), false},
      {"a line feed as a code", replaced(compact, "\\nnext", "\\u000anext"), false},
      {"an unknown member of the board file", replaced(compact, ",\"viewport\":", ",\"zExtra\":1,\"viewport\":"), false},
      {"an unknown member of an element", replaced(compact, "\"src\":", "\"zExtra\":[1],\"src\":"), false},
      {"an older element without its sync keys",
       replaced(compact, ",\"syncVersion\":1,\"synced\":false}", "}"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("ab", c.text);
    forget_known_sync_version("ab");
    forget_element_snapshot("ab");
    auto answer = get_board_text(r, "ab");
    ASSERT_TRUE(answer.ok()) << answer.message();
    // What the answer must be: the compact text of the records the same
    // file opens to.
    forget_known_sync_version("ab");
    auto opened = get_board(r, "ab");
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(*answer, model::to_compact(*opened));
    EXPECT_EQ(*answer == c.text, c.as_is);
    auto reread = model::from_text<model::BoardData>(*answer);
    ASSERT_TRUE(reread.ok()) << reread.message();
    EXPECT_EQ(*reread, *opened);
    ASSERT_TRUE(element_snapshot("ab"));
    EXPECT_EQ(element_snapshot("ab")->elements, opened->elements);
    ASSERT_TRUE(known_sync_version("ab"));
    EXPECT_FALSE(known_sync_version("ab")->stamp) << "another writer's file is not this process's own write";
  }
}

// A snapshot left with the element texts of this process's last write is
// replaced when another writer's file of the same version, already compact,
// is sent as it is: the next patch must not splice the texts of elements the
// file no longer holds.
TEST_F(OpenBoardTest, AnotherWritersCompactFileReplacesTheSnapshotOfTheSameVersion) {
  auto r = roots();
  const model::BoardData ours = board_data("sv", {note("n1", "ours")}, 7);
  const std::string our_text = model::to_compact(ours);
  ElementTexts texts;
  texts.file_text = std::make_shared<const std::string>(our_text);
  const auto at = our_text.find("{\"type\"");
  texts.spans = {{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(our_text.size() - 2 - at)}};
  put_element_snapshot("sv", 7, ours.elements, texts);
  ASSERT_TRUE(has_element_texts("sv", 7));

  const model::BoardData theirs = board_data("sv", {note("x1", "theirs"), note("x2", "too")}, 7);
  write("sv", model::to_compact(theirs));
  auto answer = get_board_text(r, "sv");
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, model::to_compact(theirs));
  EXPECT_FALSE(has_element_texts("sv", 7));
  ASSERT_TRUE(element_snapshot("sv"));
  EXPECT_EQ(element_snapshot("sv")->elements, theirs.elements);
}
