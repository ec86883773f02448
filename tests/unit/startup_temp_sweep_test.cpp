// The temporary files of interrupted writes, removed at start-up: only our
// own temporary names, only of processes that have ended.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/stale_temp_files.h"
#include "files/atomic_write.h"
#include "files/move_path.h"

namespace quenza::lib {
namespace {

namespace fs = std::filesystem;

// Each test works on a data folder of its own: put fills it, the sweep runs on it, and files lists
// what is left.
class TempSweep : public ::testing::Test {
 protected:
  TempSweep() {
    // The process id separates test programs running at the same time, the counter the tests
    // within one program.
    root_ = fs::temp_directory_path() / ("quenza-sweep-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(root_);
  }
  ~TempSweep() override {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Missing parent folders are created, and the temporary stream closes the file at the end of its
  // statement, so the content is on disk before the path is returned.
  fs::path put(const fs::path& relative, std::string_view text = "x") {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }

  // The id of a process that has ended: a child that exited and was reaped.
  static long ended_pid() {
    // The child leaves through _exit, which skips the exit handlers and buffers inherited from the
    // test program. Waiting for it is essential: until it is reaped, an ended child still occupies
    // its id and would look alive.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }

  // Paths are relative to root_ and made without resolving links, so they compare directly with
  // the names given to put. Directories are left out and need a check of their own.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (!e.is_directory()) out.insert(e.path().lexically_relative(root_).string());  // links as themselves
    return out;
  }

  static inline int counter_ = 0;
  fs::path root_;
};

// The first loop is a round trip: names built by temp_path_for must give back this process's id,
// with or without an extension and for a hidden file. The table then pins down the form, a
// non-empty stem, ".tmp.", the process id and a number.
TEST(TempFileNames, OnlyTheAtomicWritesOwnPatternNamesAWriter) {
  const fs::path dir = "/d";
  const long self = ::getpid();
  for (const char* target : {"boards.json", "board-a.json", "window-state.json", "p.png", "data", ".hidden"})
    EXPECT_EQ(files::temp_file_writer_pid(files::temp_path_for(dir / target, 7).filename().string()), self)
        << target;

  struct Case {
    const char* name;
    std::optional<long> pid;
  } cases[] = {
      {"boards.tmp.4242.7", 4242},
      {"x.tmp.1.0", 1},
      {"boards.json", std::nullopt},
      {"boards.tmp", std::nullopt},
      {"offline_queue.json.tmp", std::nullopt},
      {"boards.tmp.4242", std::nullopt},
      {".tmp.4242.7", std::nullopt},
      {"boards.tmp.42a.7", std::nullopt},
      {"boards.tmp.4242.7b", std::nullopt},
      {"boards.tmp..7", std::nullopt},
      {"boards.tmp.0.7", std::nullopt},
      {"boards.tmp.99999999999.7", std::nullopt},
      {"boards.temp.4242.7", std::nullopt},
      {"p.png.moving.4242.7", std::nullopt},
      {"offline_queue.json.tmp.4242.7", 4242},
  };
  // In "boards.tmp.4242.7" the id is 4242 and 7 is the trailing number. Id 0 is no writer, and
  // 99999999999 is refused because it doesn't fit a 32-bit process id, though it would fit a
  // 64-bit long.
  for (const auto& c : cases) EXPECT_EQ(files::temp_file_writer_pid(c.name), c.pid) << c.name;
}

// A move's copy keeps the full target name in front of ".moving.". The two patterns exclude each
// other: the last case here is a valid temporary name, and the table above holds a valid copy
// name, and each is refused by the other function.
TEST(TempFileNames, OnlyAMovesCopyPatternNamesACopier) {
  struct Case {
    const char* name;
    std::optional<long> pid;
  } cases[] = {
      {"p.png.moving.4242.7", 4242},
      {"board-a.json.moving.1.0", 1},
      {"entry.moving.77.12", 77},
      {"p.png", std::nullopt},
      {"p.png.moving", std::nullopt},
      {"p.png.moving.4242", std::nullopt},
      {".moving.4242.7", std::nullopt},
      {"p.png.moving.42a.7", std::nullopt},
      {"p.png.moving.4242.", std::nullopt},
      {"p.png.moving.0.7", std::nullopt},
      {"p.png.moving.99999999999.7", std::nullopt},
      {"p.png.movin.4242.7", std::nullopt},
      {"boards.tmp.4242.7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(files::moving_file_writer_pid(c.name), c.pid) << c.name;
}

TEST_F(TempSweep, RemovesTheTemporaryFilesOfEndedWritersInEveryDataFolder) {
  const std::string dead = std::to_string(ended_pid());
  // The parent serves as the live writer because this process's own id wouldn't do:
  // process_alive_at_start reports it as not alive.
  const std::string live = std::to_string(::getppid());
  // The fixed name "offline_queue.json.tmp" carries no process id, so it can't be judged by its
  // writer and is expected to go by its exact name, directly in "local" and in a user's folder.
  const std::set<std::string> stale = {
      "window-state.tmp." + dead + ".0",
      "local/boards.tmp." + dead + ".1",
      "local/sync-state.tmp." + dead + ".2",
      "local/boards/board-a.tmp." + dead + ".3",
      "local/images/p.tmp." + dead + ".4",
      "users/u-1/boards.tmp." + dead + ".5",
      "users/u-1/boards/board-b.tmp." + dead + ".6",
      "users/u-1/images/q_thumb.tmp." + dead + ".7",
      // A queue save's own name, and the fixed one of older versions.
      "local/offline_queue.json.tmp." + dead + ".13",
      "local/offline_queue.json.tmp",
      "users/u-1/offline_queue.json.tmp",
      // The copies of moves across devices, wherever a move puts files.
      "local/images/p.png.moving." + dead + ".8",
      "users/u-1/boards/board-d.json.moving." + dead + ".14",
      "users/u-1/sync-state.json.moving." + dead + ".15",
      "local/quarantine/r.png.moving." + dead + ".16",
      "local/quarantine/r.tmp." + dead + ".10",
  };
  // These limit the sweep: finished files, files of a live writer, the fixed queue name in a
  // folder where no queue lives, and anything under "webview", even when the writer named there
  // has ended.
  const std::set<std::string> kept = {
      "local/boards.json",
      "local/boards/board-a.json",
      "local/images/p.png",
      "local/offline_queue.json",
      "local/boards/offline_queue.json.tmp",
      "local/boards/board-c.tmp." + live + ".9",
      "local/images/p.png.moving." + live + ".17",
      "local/offline_queue.json.tmp." + live + ".18",
      "webview/cache.tmp." + dead + ".11",
      "webview/cache.moving." + dead + ".19",
  };
  for (const auto& f : stale) put(f);
  for (const auto& f : kept) put(f);
  // A directory stays even though its name fits the pattern and its writer has ended.
  fs::create_directories(root_ / "local" / "boards" / ("folder.tmp." + dead + ".12"));
  // A link is never ours to remove, whatever its name.
  const std::string link = "local/images/x.png.moving." + dead + ".20";
  fs::create_symlink(root_ / "local/images/p.png", root_ / link);
  std::set<std::string> kept_with_link = kept;
  kept_with_link.insert(link);

  // The count must equal the 16 names in stale, so neither the link nor the directory may be
  // counted. Comparing the remaining files as a whole catches both a leftover and a file removed
  // by mistake.
  EXPECT_EQ(app::remove_stale_temp_files(root_), stale.size());
  EXPECT_EQ(files(), kept_with_link);
  EXPECT_TRUE(fs::is_directory(root_ / "local" / "boards" / ("folder.tmp." + dead + ".12")));
}

// The liveness check is passed in here, so the ids can be made up: 4242 counts as running and 4343
// as ended, and just the second file goes.
TEST_F(TempSweep, AFileOfARunningWriterIsNeverRemoved) {
  const fs::path mine = put("local/boards/board-a.tmp.4242.0");
  const fs::path theirs = put("local/boards/board-b.tmp.4343.0");
  std::vector<long> asked;
  auto alive = [&](long pid) {
    asked.push_back(pid);
    return pid == 4242;
  };
  EXPECT_EQ(app::remove_stale_temp_files(root_, alive), 1u);
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(theirs));
  // Comparing as sets ignores the order in which the folder is read and repeated questions about
  // one id. What counts is that both writers were asked about and no other id was.
  EXPECT_EQ(std::set<long>(asked.begin(), asked.end()), (std::set<long>{4242, 4343}));
}

TEST_F(TempSweep, AtStartThisProcessIdCountsAsAnEarlierRunsAndOthersAsTheSystemSays) {
  // Ids get reused, and at start-up this process has not written anything yet, so a file bearing
  // its id must come from an earlier run.
  EXPECT_FALSE(app::process_alive_at_start(::getpid()));
  EXPECT_TRUE(app::process_alive_at_start(::getppid()));
  // Process 1 runs as long as the system does, and an ordinary user may not signal it, so a
  // refused permission has to count as alive.
  EXPECT_TRUE(app::process_alive_at_start(1));
  EXPECT_FALSE(app::process_alive_at_start(ended_pid()));
}

// On a first start the folder may not exist yet; that gives a count of 0, not an exception.
TEST_F(TempSweep, AMissingDataFolderRemovesNothing) {
  EXPECT_EQ(app::remove_stale_temp_files(root_ / "absent"), 0u);
}

}  // namespace
}  // namespace quenza::lib
