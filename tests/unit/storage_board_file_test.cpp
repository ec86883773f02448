// Board files: the classified read, the compact write, the bookkeeping of a
// write from cloud data, and the sync-version probe.
#include <sys/stat.h>

#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "files/capped_read.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

// Exercises reading and writing a single board file, together with the probe that takes a sync
// version from raw JSON text. The probe works on strings alone, while the fixture tests put real
// files in the boards folder. A read answers with one of three alternatives, board data, absent or
// a classified failure, and load_board turns the last two into error messages. The final test also
// follows the in-memory records that a save from cloud data updates: known version, element
// snapshot and dirty sets.
TEST(SyncVersionProbe, ReadsOnlyAWellFormedVersion) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> version;
  };
  // Both spellings name the same field, so one of each is refused just like a repeated key.
  // 9223372036854775807 is the largest std::int64_t and is accepted, while one more overflows and
  // gives nullopt. Stray text after the closing brace, or a trailing comma in the elements, also
  // gives nullopt, so finding the version early does not excuse the probe from checking the rest
  // of the text.
  for (const auto& c : std::vector<Case>{
           {R"({"board":{"syncVersion":7},"elements":[{"a":[1,2,{"b":"x\"y"}]}]})", 7},
           {R"({"elements":[],"board":{"name":"n","sync_version":7}} )", 7},
           {R"({"board":{"syncVersion":-3}})", -3},
           {R"({"board":{"syncVersion":9223372036854775807}})", INT64_MAX},
           {R"({"board":{"syncVersion":9223372036854775808}})", std::nullopt},
           {R"({"board":null})", std::nullopt},
           {R"({"board":{}})", std::nullopt},
           {R"({"board":{"syncVersion":null}})", std::nullopt},
           {R"({"board":{"syncVersion":7.5}})", std::nullopt},
           {R"({"board":{"syncVersion":7,"syncVersion":8}})", std::nullopt},
           {R"({"board":{"syncVersion":7,"sync_version":8}})", std::nullopt},
           {R"({"board":{"syncVersion":7}} x)", std::nullopt},
           {R"({"board":{"syncVersion":7},"elements":[1,]})", std::nullopt},
           {"not json", std::nullopt},
       })
    EXPECT_EQ(probe_board_sync_version(c.text), c.version) << c.text;
}

class BoardFileTest : public StorageTest {};

TEST_F(BoardFileTest, ReadClassifiesEveryOutcome) {
  fs::create_directories(boards_dir());
  EXPECT_TRUE(std::holds_alternative<BoardFileAbsent>(read_board_file(boards_dir(), "none")));
  // An id with a slash is a failure with its own message, not an absent board.
  auto refused = read_board_file(boards_dir(), "a/b");
  ASSERT_TRUE(std::holds_alternative<BoardFileFailure>(refused));
  EXPECT_EQ(std::get<BoardFileFailure>(refused).kind, BoardFileFailure::Kind::Transient);
  EXPECT_EQ(std::get<BoardFileFailure>(refused).message, "Invalid board ID format");

  struct Case {
    std::string id;
    std::function<void(const fs::path&)> make;
    BoardFileFailure::Kind kind;
  };
  // A lone 0xE9 byte is not valid UTF-8, and "{}" is valid JSON but no board, so both are
  // Unparseable. The folder and the pipe are not regular files. A plain blocking open of a pipe
  // without a writer would hang, so this case also shows that the read returns. The "copy" file
  // holds a well-formed board whose id disagrees with its file name.
  for (const auto& c : std::vector<Case>{
           {"latin1", [](const fs::path& p) { spit(p, "{\"x\":\"\xe9\"}"); }, BoardFileFailure::Kind::Unparseable},
           {"emptyobj", [](const fs::path& p) { spit(p, "{}"); }, BoardFileFailure::Kind::Unparseable},
           {"folder", [](const fs::path& p) { fs::create_directories(p); }, BoardFileFailure::Kind::Transient},
           {"huge", [](const fs::path& p) { spit(p, ""); fs::resize_file(p, kReadCapBytes + 1); },
            BoardFileFailure::Kind::TooLarge},
           {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
            BoardFileFailure::Kind::Transient},
           {"copy", [](const fs::path& p) { spit(p, model::to_compact(board_data("other"))); },
            BoardFileFailure::Kind::Unparseable},
       }) {
    c.make(board_path(c.id));
    auto r = read_board_file(boards_dir(), c.id);
    ASSERT_TRUE(std::holds_alternative<BoardFileFailure>(r)) << c.id;
    EXPECT_EQ(std::get<BoardFileFailure>(r).kind, c.kind) << c.id;
  }
  // An absent file is no failure to read_board_file, but load_board must answer with an error. For
  // the mismatched id both give the same text.
  EXPECT_EQ(load_board(roots(), "none").message(), "Board not found: none");
  EXPECT_EQ(std::get<BoardFileFailure>(read_board_file(boards_dir(), "copy")).message,
            "Board file board-copy.json holds the board other, not copy; it was not opened and "
            "nothing was changed");
  EXPECT_EQ(load_board(roots(), "copy").message(),
            "Board file board-copy.json holds the board other, not copy; it was not opened and "
            "nothing was changed");
  EXPECT_EQ(load_board(roots(), "pipe").message(), "Failed to read board file: not a regular file");
}

TEST_F(BoardFileTest, CompactWriteRoundTripsAndCloudWritesKeepTheCounter) {
  fs::create_directories(boards_dir());
  auto data = board_data("bf1", {note("n1"), image("i1", "a.png")}, 5);
  data.viewport = model::ViewportState{2, 3.5, -4};
  ASSERT_TRUE(write_board_file(boards_dir(), data).ok());
  const auto text = slurp(board_path("bf1"));
  // The compact form has no line breaks and no space after a key's colon.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\": "), std::string::npos);
  auto back = read_board_file(boards_dir(), "bf1");
  ASSERT_TRUE(std::holds_alternative<model::BoardData>(back));
  EXPECT_EQ(std::get<model::BoardData>(back), data);

  // Arming needs the current counter, so it is read after the reset. The board is now armed with
  // empty sets, which makes the nullopt after the save proof that the save disarmed it.
  reset_dirty_elements("bf1");
  arm_dirty_elements("bf1", dirty_edit_counter("bf1"));
  const auto counter = dirty_edit_counter("bf1");
  ASSERT_TRUE(save_board_file(roots(), data).ok());
  EXPECT_EQ(known_sync_version("bf1")->version, 5);
  EXPECT_FALSE(known_sync_version("bf1")->stamp);
  EXPECT_EQ(element_snapshot("bf1")->elements, data.elements);
  EXPECT_EQ(dirty_element_sets("bf1"), std::nullopt);
  EXPECT_EQ(dirty_edit_counter("bf1"), counter);
}
