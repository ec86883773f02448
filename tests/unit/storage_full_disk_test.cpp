// Board writes onto a real full disk and a real read-only one (a small tmpfs
// under the data folder; root only). The page tells these causes apart by
// the error's code, so the code must reach the command's answer, beside a
// text that names the board the user knows. What was stored stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "export/write_export.h"
#include "files/capped_read.h"
#include "files/os_error.h"
#include "full_disk_support.h"
#include "storage_command_fixture.h"

using namespace storage_test;
using quenza::testing::RecordedAnswer;

namespace {

class FullDiskStorage : public StorageCommandTest {
 protected:
  void SetUp() override {
    StorageCommandTest::SetUp();
    if (::mount("tmpfs", app_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(app_dir.c_str(), MNT_DETACH);
    StorageCommandTest::TearDown();
  }

  // Room for a write to begin, not for a board of some size to end.
  void fill() { quenza::testing::fill_disk(app_dir / "filler", 8192); }

  void make_read_only() {
    ASSERT_EQ(::mount(nullptr, app_dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }

  model::Board create(const std::string& name) {
    auto created = run_command("create_board", "{\"name\":\"" + name + "\"}");
    EXPECT_EQ(created.kind, RecordedAnswer::json) << created.text;
    return model::from_text<model::Board>(created.text).value();
  }

  RecordedAnswer save(const model::Board& board, std::vector<model::Element> elements) {
    model::BoardData data;
    data.board = board;
    data.elements = std::move(elements);
    return run_command("save_board", "{\"boardData\":" + model::to_compact(data) + "}");
  }

  // Notes whose text no tmpfs page of spare room can hold.
  static std::vector<model::Element> large_board() {
    std::vector<model::Element> elements;
    for (int i = 0; i < 400; ++i) {
      elements.push_back(note("n" + std::to_string(i), std::string(200, 'x')));
    }
    return elements;
  }

  std::vector<std::string> error_lines() {
    std::lock_guard lock(log_mutex);
    std::vector<std::string> lines;
    for (const auto& l : logs)
      if (l.level == files::log::Level::Error) lines.push_back(l.message);
    return lines;
  }

  bool mounted_ = false;
};

TEST_F(FullDiskStorage, ASaveThatDoesNotFitSaysDiskFullAndNamesTheBoard) {
  const model::Board board = create("Ideas");
  ASSERT_EQ(save(board, {note("kept")}).text, "true");
  const fs::path file = boards_dir() / ("board-" + board.id + ".json");
  const std::string before = slurp(file);
  const std::string list_before = slurp(local() / "boards.json");
  fill();

  auto answer = save(board, large_board());
  ASSERT_EQ(answer.kind, RecordedAnswer::error) << answer.text;
  EXPECT_EQ(answer.code, "DISK_FULL") << answer.text;
  EXPECT_NE(answer.text.find("\u201cIdeas\u201d"), std::string::npos) << answer.text;
  EXPECT_NE(answer.text.find("No space left on device"), std::string::npos) << answer.text;
  EXPECT_EQ(answer.text.find(".tmp."), std::string::npos) << "no temporary file's name: " << answer.text;

  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(slurp(local() / "boards.json"), list_before);
  for (const auto& e : fs::directory_iterator(boards_dir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  // Nor of the list, whose new text was written beside the board's.
  for (const auto& e : fs::directory_iterator(local()))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();

  // One line in the log, where the write failed: the board by its id and
  // the cause by its code; the user's board name is not logged.
  auto lines = error_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(board.id), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("DISK_FULL"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("Ideas"), std::string::npos) << lines[0];
}

// Every command of the page that writes the data folder answers a
// read-only folder with READ_ONLY, whatever step of it failed, and changes
// nothing.
TEST_F(FullDiskStorage, EveryBoardWriteOnAReadOnlyFolderSaysReadOnly) {
  const model::Board a = create("Alpha");
  const model::Board b = create("Beta");
  ASSERT_EQ(save(a, {note("n1")}).text, "true");
  const std::string list_before = slurp(local() / "boards.json");
  const std::string file_before = slurp(boards_dir() / ("board-" + a.id + ".json"));
  make_read_only();

  model::Board renamed = a;
  renamed.name = "Alpha 2";
  struct Case {
    std::string command;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"save_board", "{\"boardData\":{\"board\":" + model::to_compact(renamed) + ",\"elements\":[]}}"},
      {"save_elements_patch", "{\"board\":" + model::to_compact(a) + ",\"changed\":[" +
                                  model::to_compact(note("n2")) + "],\"removedIds\":[],\"viewport\":null}"},
      {"create_board", R"({"name":"Gamma"})"},
      {"delete_board", "{\"boardId\":\"" + a.id + "\"}"},
      {"set_board_placement", "{\"boardId\":\"" + a.id + "\",\"parentId\":\"" + b.id + "\",\"sortKey\":\"a5\"}"},
      {"update_board_parent", "{\"boardId\":\"" + a.id + "\",\"parentId\":\"" + b.id + "\"}"},
      {"set_auto_delete_orphaned_boards", R"({"enabled":true})"},
  };
  for (const auto& c : cases) {
    auto answer = run_command(c.command, c.args);
    EXPECT_EQ(answer.kind, RecordedAnswer::error) << c.command << ": " << answer.text;
    EXPECT_EQ(answer.code, "READ_ONLY") << c.command << ": " << answer.text;
    EXPECT_NE(answer.text.find("Read-only file system"), std::string::npos) << c.command << ": " << answer.text;
  }
  EXPECT_EQ(slurp(local() / "boards.json"), list_before);
  EXPECT_EQ(slurp(boards_dir() / ("board-" + a.id + ".json")), file_before);

  const std::vector<std::uint8_t> png(64, 0x89);
  auto exported = export_file::write_export_file(app_dir / "board.png", png);
  ASSERT_FALSE(exported.ok());
  EXPECT_EQ(exported.error().code, "READ_ONLY") << exported.message();
}

// The causes the page tells apart, for writes and reads alike; any other
// error has no code and is known by its text alone.
TEST(FileErrorCodes, EachCauseTheUserCanActOnHasItsCode) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOSPC, "DISK_FULL"}, {EDQUOT, "DISK_FULL"},         {EROFS, "READ_ONLY"}, {EACCES, "PERMISSION_DENIED"},
      {EPERM, "PERMISSION_DENIED"}, {EIO, ""}, {ENOENT, ""}, {EISDIR, ""},
  };
  for (const auto& [err, code] : cases) {
    const auto written = files::os_failure("Failed to write to temp file: ", err);
    EXPECT_EQ(written.code, code) << err;
    EXPECT_EQ(written.message, "Failed to write to temp file: " + files::os_error(err));
    const auto read = files::read_error("board file", err).as_error();
    EXPECT_EQ(read.code, code) << err;
    EXPECT_EQ(read.message, "Failed to read board file: " + files::os_error(err));
  }
}

}  // namespace
