// Data files that are not regular files (a named pipe, a folder) in the place
// of a board file, boards.json or sync-state.json: every reader answers an
// error at once instead of waiting for a writer that never comes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "offline_queue/queue_file.h"
#include "images/file_util.h"
#include "files/capped_read.h"
#include "storage/board_file.h"
#include "storage/delete_board.h"
#include "storage/list_boards.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage/sync_state.h"
#include "pipe_unblocker.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

namespace {

class SpecialFilesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(boards_dir());
  }
  void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0) << p; }
};

}  // namespace

TEST_F(SpecialFilesTest, CappedReadRefusesPipesAndFolders) {
  const fs::path fifo = app_dir / "pipe.json";
  make_fifo(fifo);
  fs::create_directories(app_dir / "folder.json");
  PipeUnblocker unblock(fifo);
  struct Case {
    fs::path path;
    ReadOptions options;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {fifo, {}, "Failed to read board file: not a regular file"},
           {fifo, kBoardFileRead, "Failed to read board file: not a regular file"},
           {fifo, kUncappedRead, "Failed to read board file: not a regular file"},
           {app_dir / "folder.json", {}, "Failed to read board file: Is a directory (os error 21)"},
       }) {
    auto r = read_file_capped(c.path, "board file", c.options);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error.kind, CappedReadError::Kind::Io);
    EXPECT_FALSE(r.error.invalid_data);
    EXPECT_EQ(r.error.message, c.message);
  }
  // The image library's reads (pictures, and the lists it scans) alike.
  auto read = images::detail::read_all(fifo);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.err, EINVAL);
  EXPECT_EQ(images::detail::read_all(app_dir / "folder.json").err, EISDIR);
}

TEST_F(SpecialFilesTest, BoardFileReadsDoNotFollowALinkInTheFilesPlace) {
  spit(app_dir / "real.json", "{}");
  fs::create_symlink(app_dir / "real.json", app_dir / "link.json");
  EXPECT_TRUE(read_file_capped(app_dir / "link.json", "boards.json").ok());
  auto r = read_file_capped(app_dir / "link.json", "board file", kBoardFileRead);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message,
            "Failed to read board file: Too many levels of symbolic links (os error 40)");
}

// A link board-a.json -> board-b.json resolves to b's file. Followed, a's
// save would overwrite b and a's delete would remove b; so every command on
// a refuses the link, and b and the link stay as they were.
TEST_F(SpecialFilesTest, ALinkInABoardFilesPlaceIsRefusedAndTheOtherBoardKeptWhole) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("b", {note("n1", "b's note")})).ok());
  const std::string b_before = slurp(board_path("b"));
  fs::create_symlink(board_path("b"), board_path("a"));
  const std::string refusal = "Board file board-a.json is a symbolic link; it was not opened and nothing was changed";

  auto opened = get_board(r, "a");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.message(), refusal);
  auto saved = save_board(r, board_data("a", {note("n2", "a's note")}));
  ASSERT_FALSE(saved.ok()) << "saved";
  EXPECT_EQ(saved.message(), refusal);
  auto deleted = delete_board(r, "a");
  ASSERT_FALSE(deleted.ok()) << "deleted";
  EXPECT_EQ(deleted.message(), refusal);
  auto read = read_board_file(boards_dir(), "a");
  ASSERT_TRUE(std::holds_alternative<BoardFileFailure>(read));
  EXPECT_EQ(std::get<BoardFileFailure>(read).kind, BoardFileFailure::Kind::Transient);
  EXPECT_EQ(std::get<BoardFileFailure>(read).message, refusal);
  EXPECT_FALSE(write_board_file(boards_dir(), board_data("a")).ok());

  EXPECT_EQ(slurp(board_path("b")), b_before);
  EXPECT_TRUE(fs::is_symlink(board_path("a")));
  auto b = get_board(r, "b");
  ASSERT_TRUE(b.ok()) << b.message();
  EXPECT_EQ(ids_of(b->elements), std::vector<std::string>{"n1"});
}

// Each command meets a pipe where it reads a data file and answers an error
// at once; boards.json is never replaced by a list it could not read.
TEST_F(SpecialFilesTest, CommandsAnswerAnErrorForAPipeInAFilesPlace) {
  auto r = roots();
  {
    make_fifo(board_path("piped"));
    PipeUnblocker unblock(board_path("piped"));
    auto opened = get_board(r, "piped");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "Failed to read board file: not a regular file");
    // The whole-board save reads the file for its sync version and its
    // cloud image sources; neither read may hang the save.
    auto saved = save_board(r, board_data("piped", {image("i1", "a.png")}));
    EXPECT_TRUE(saved.ok()) << saved.message();
    fs::remove(board_path("piped"));
  }
  {
    fs::remove(boards_json());
    make_fifo(boards_json());
    PipeUnblocker unblock(boards_json());
    auto listed = list_boards(r);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.message(), "Failed to read boards.json: not a regular file");
    auto saved = save_board(r, board_data("b1"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "Failed to read boards.json: not a regular file");
    struct stat st;
    ASSERT_EQ(::lstat(boards_json().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  {
    const fs::path state = local() / "sync-state.json";
    make_fifo(state);
    PipeUnblocker unblock(state);
    auto read = read_sync_state(state);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "Failed to read sync-state.json: not a regular file");
  }
  {
    const fs::path queue = local() / "offline_queue.json";
    make_fifo(queue);
    PipeUnblocker unblock(queue);
    auto read = offline_queue::load_offline_queue_at(queue);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "Failed to read offline queue: not a regular file");
  }
}
