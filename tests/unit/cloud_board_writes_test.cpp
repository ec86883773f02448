// Cloud content written over local board files: unsynced work becomes a
// conflict copy or stops the write, unreadable files are never replaced by
// these writes, and the single-board pull leaves such files to the full pull.
#include <gtest/gtest.h>

#include "cloud/sync/pull/board_writes.h"
#include "model/model.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza;
using namespace quenza::model;
using namespace quenza::cloud::sync;

namespace {

class BoardWritesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(boards_dir());
  }
  BoardData local(bool synced, int version, std::string content = "local work") {
    BoardData d;
    d.board = board("b", version);
    d.board.cloudId = "b";
    d.board.synced = synced;
    d.elements.push_back(note("n", content));
    return d;
  }
  BoardData cloud(int version) {
    BoardData d = local(true, version, "cloud work");
    d.elements.push_back(note("n2", "more"));
    return d;
  }
  void write(const BoardData& d) { ASSERT_TRUE(storage::write_board_file(boards_dir(), d).ok()); }
  BoardData read(const std::string& id) {
    return std::get<BoardData>(storage::read_board_file(boards_dir(), id));
  }
  std::size_t board_files() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(boards_dir()))
      if (e.path().extension() == ".json") ++n;
    return n;
  }
};

TEST_F(BoardWritesTest, UnsyncedEditBecomesAConflictCopyFirst) {
  write(local(false, 3));
  auto out = write_updated_board(boards_dir(), "b", cloud(4), true);
  auto* written = std::get_if<updated_board::Written>(&out);
  ASSERT_NE(written, nullptr);
  ASSERT_TRUE(written->copy);
  EXPECT_EQ(read("b").elements.size(), 2u);
  BoardData copy = read(written->copy->data.board.id);
  EXPECT_EQ(copy.board.name, "Board b (Conflict Copy)");
  EXPECT_EQ(copy.elements[0].get_if<NoteElement>()->content, "local work");
}

TEST_F(BoardWritesTest, NothingFetchedKeepsTheLocalFile) {
  write(local(false, 3));
  auto out = write_updated_board(boards_dir(), "b", std::nullopt, true);
  EXPECT_TRUE(std::holds_alternative<updated_board::LocalEditsKept>(out));
  EXPECT_EQ(read("b"), local(false, 3));
  write(local(true, 3));
  EXPECT_TRUE(std::holds_alternative<updated_board::NotWritten>(
      write_updated_board(boards_dir(), "b", std::nullopt, true)));
  EXPECT_EQ(board_files(), 1u);
}

TEST_F(BoardWritesTest, UnreadableFileIsNeverReplacedHere) {
  spit(board_path("b"), "{not json");
  auto out = write_updated_board(boards_dir(), "b", cloud(4), true);
  auto* bad = std::get_if<updated_board::LocalFileUnreadable>(&out);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->failure.kind, storage::BoardFileFailure::Kind::Unparseable);
  EXPECT_EQ(slurp(board_path("b")), "{not json");
}

TEST_F(BoardWritesTest, ListedAsUnsyncedIsOverwrittenWithoutReading) {
  write(local(false, 3));
  auto out = write_updated_board(boards_dir(), "b", cloud(4), false);
  auto* written = std::get_if<updated_board::Written>(&out);
  ASSERT_NE(written, nullptr);
  EXPECT_FALSE(written->copy);
  EXPECT_EQ(read("b").elements.size(), 2u);
}

// The pull's conflict phase copied the unsynced board; a save landing
// before the download is written must not be lost under the cloud version.
TEST_F(BoardWritesTest, SaveAfterTheConflictCopyIsCopiedAgainNotOverwritten) {
  write(local(false, 3, "copied by the conflict phase"));
  const std::uint64_t at_copy = storage::dirty_edit_counter("b");
  storage::record_patched_elements("b", {"n"}, {});
  write(local(false, 3, "saved after the copy"));

  auto out = write_updated_board(boards_dir(), "b", cloud(4), false, at_copy);
  auto* written = std::get_if<updated_board::Written>(&out);
  ASSERT_NE(written, nullptr);
  ASSERT_TRUE(written->copy);
  EXPECT_EQ(read(written->copy->data.board.id).elements[0].get_if<NoteElement>()->content,
            "saved after the copy");
  EXPECT_EQ(read("b").elements.size(), 2u);

  // No save since the copy: written over without a second copy.
  write(local(false, 3));
  out = write_updated_board(boards_dir(), "b", cloud(5), false, storage::dirty_edit_counter("b"));
  written = std::get_if<updated_board::Written>(&out);
  ASSERT_NE(written, nullptr);
  EXPECT_FALSE(written->copy);
  storage::forget_dirty_elements("b");
}

cloud::CloudBoardData fetched(int version) {
  CloudBoard row;
  row.id = "cloud-b";
  row.name = "From cloud";
  row.syncVersion = version;
  row.updatedAt = "2026-02-02T00:00:00+00:00";
  cloud::CloudElement e;
  e.id = "e1";
  e.elementType = "note";
  e.syncVersion = version;
  return {row, {e}};
}

TEST_F(BoardWritesTest, SingleBoardPullProtectsUnsyncedAndUnreadableFiles) {
  auto r = roots();
  BoardList list = storage::default_board_list();
  Board entry = board("local-b", 7);
  entry.cloudId = "cloud-b";
  list.boards = {entry};
  ASSERT_TRUE(storage::save_boards_list(r, list).ok());

  struct Case {
    std::string file;  // "" for no file
    bool synced;
    int local_version, cloud_version;
    std::string expect;  // "written", "none", "error"
  };
  const Case cases[] = {
      {"board", false, 7, 7, "none"},  {"board", false, 7, 8, "error"},
      {"board", true, 9, 3, "written"}, {"{not json", false, 0, 8, "error"},
      {"", false, 0, 2, "written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " v" + std::to_string(c.local_version) + " cloud v" +
                 std::to_string(c.cloud_version));
    fs::remove(board_path("local-b"));
    BoardData mine;
    mine.board = board("local-b", c.local_version);
    mine.board.synced = c.synced;
    mine.elements.push_back(note("mine", "unsynced work"));
    if (c.file == "board") write(mine);
    else if (!c.file.empty()) spit(board_path("local-b"), c.file);
    std::string before = fs::exists(board_path("local-b")) ? slurp(board_path("local-b")) : "";

    auto out = pull_fetched_board(r, "cloud-b", fetched(c.cloud_version));
    if (c.expect == "error") {
      EXPECT_FALSE(out.ok());
      EXPECT_EQ(slurp(board_path("local-b")), before);
    } else if (c.expect == "none") {
      ASSERT_TRUE(out.ok()) << out.message();
      EXPECT_FALSE(*out);
      EXPECT_EQ(slurp(board_path("local-b")), before);
    } else {
      ASSERT_TRUE(out.ok()) << out.message();
      ASSERT_TRUE(*out);
      BoardData now = read("local-b");
      EXPECT_EQ(now.board.syncVersion, c.cloud_version);
      EXPECT_EQ(now.board.cloudId, "cloud-b");
      EXPECT_EQ(now.elements.size(), 1u);
      auto listed = storage::load_boards_list(r).value();
      EXPECT_EQ(listed.boards[0].name, "From cloud");
      EXPECT_TRUE(listed.boards[0].synced);
    }
  }
  EXPECT_FALSE(pull_fetched_board(r, "bad/id", fetched(1)).ok());
}

TEST_F(BoardWritesTest, SingleBoardPullLeavesBoardsNewToThisDeviceToTheFullPull) {
  auto r = roots();
  BoardList list = storage::default_board_list();
  Board entry = board("local-b", 7);
  entry.cloudId = "cloud-b";
  list.boards = {entry};
  ASSERT_TRUE(storage::save_boards_list(r, list).ok());
  cloud::CloudBoardData other = fetched(3);
  other.first.id = "cloud-new";

  auto out = pull_fetched_board(r, "cloud-new", other);
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(fs::exists(board_path("cloud-new")));
  auto listed = storage::load_boards_list(r).value();
  ASSERT_EQ(listed.boards.size(), 1u);
  EXPECT_EQ(listed.boards[0].id, "local-b");
}

}  // namespace
