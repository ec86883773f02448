/*
 * Checks the log from the text of one line to the files on disk, and then the entry points for
 * messages that come from the page. Times are passed in rather than read from the clock, so whole
 * lines and the stamps in file names can be compared exactly. The file tests each open a Logger in
 * a TempDir of their own, write through it and read the results back from disk. The TempDir is
 * declared before the logger, so the logger is destroyed first and its folder is removed
 * afterwards.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "logging/format.h"
#include "logging/logger.h"

namespace quenza::log {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Built from sys_days, so the fields are taken as UTC and the result does not depend on the
// machine's time zone.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// and a named pipe would block here, so callers check the file type first where a pipe is
// possible.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Owns a path, not a folder: the constructor clears what an earlier run may have left there but
// creates nothing. Tests that put files in place before opening the log create the folder
// themselves.
class TempDir {
 public:
  TempDir() {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for several folders within one process.
    path_ = fs::temp_directory_path() /
            ("quenza-log-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(LogLine, HasUtcDateTimeLevelTargetAndMessage) {
  struct Case {
    Level level;
    const char* expected;
  };
  const Case cases[] = {
      {Level::error, "[2026-01-02][03:04:05][ERROR][app_lib::window_state::desktop] hello"},
      {Level::warn, "[2026-01-02][03:04:05][WARN][app_lib::window_state::desktop] hello"},
      {Level::info, "[2026-01-02][03:04:05][INFO][app_lib::window_state::desktop] hello"},
      {Level::debug, "[2026-01-02][03:04:05][DEBUG][app_lib::window_state::desktop] hello"},
      {Level::trace, "[2026-01-02][03:04:05][TRACE][app_lib::window_state::desktop] hello"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_line(c.level, "app_lib::window_state::desktop", "hello", at(2026, 1, 2, 3, 4, 5)),
              c.expected);
}

TEST(LogLine, StampIsUtcWhateverTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards that
  // pointer serves only to tell whether TZ was set at all.
  std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // Tokyo is nine hours ahead, so a stamp in local time would read 2027-01-01 08:59:59 and differ
  // in year, day and hour.
  std::string line = format_line(Level::info, "t", "m", at(2026, 12, 31, 23, 59, 59));
  // Restored before the expectation, so the other tests in this process run in the zone they
  // started with, whatever the result.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(line, "[2026-12-31][23:59:59][INFO][t] m");
}

TEST(LogFormat, ReplacesPlaceholdersInOrderAndLeavesArgumentBracesAlone) {
  EXPECT_EQ(format("Legacy migration complete: {} boards, {} images", 3, 12u),
            "Legacy migration complete: 3 boards, 12 images");
  // The inserted text itself holds "{}". It must come out as it is, which means that arguments are
  // not scanned again for placeholders.
  EXPECT_EQ(format("Cloud sync: {}", std::string("{\"a\":1} {}")), "Cloud sync: {\"a\":1} {}");
  // With fewer arguments than placeholders, the rest stay in the text as written and nothing is
  // reported.
  EXPECT_EQ(format("{} and {}", "one"), "one and {}");
  EXPECT_EQ(format("no args {}"), "no args {}");
  EXPECT_EQ(format("{}/{}/{}", true, 1.5, Error("bad")), "true/1.5/bad");
}

TEST(LoggerFile, WritesToProductNamedFileAndDropsDebugAndTraceAtTheGlobalLevel) {
  EXPECT_TRUE(enabled(Level::error));
  EXPECT_TRUE(enabled(Level::warn));
  EXPECT_TRUE(enabled(Level::info));
  EXPECT_FALSE(enabled(Level::debug));
  EXPECT_FALSE(enabled(Level::trace));

  TempDir dir;
  LogSettings s;
  // Neither this folder nor its parent exists yet, so opening the log has to create both.
  s.dir = dir.path() / "logs";
  s.to_stdout = false;
  auto logger = Logger::open(s);
  ASSERT_TRUE(logger.ok()) << logger.message();
  (*logger)->write(Level::info, "app_lib", "one", at(2026, 5, 6, 7, 8, 9));
  (*logger)->write(Level::warn, "app_lib", "two", at(2026, 5, 6, 7, 8, 10));
  EXPECT_EQ((*logger)->current_path(), s.dir / "Quenza.log");
  EXPECT_EQ(read_all(s.dir / "Quenza.log"),
            "[2026-05-06][07:08:09][INFO][app_lib] one\n[2026-05-06][07:08:10][WARN][app_lib] two\n");
}

TEST(LoggerFile, RotationSetsFilesAsideAndKeepsTheThreeNewest) {
  TempDir dir;
  LogSettings s;
  s.dir = dir.path();
  s.max_bytes = 100;  // about two lines per file
  s.to_stdout = false;
  auto opened = Logger::open(s);
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto& logger = **opened;
  // Every write happens in the same millisecond: the names must still differ.
  auto t = at(2026, 3, 4, 5, 6, 7);
  for (int i = 0; i < 20; ++i) logger.write(Level::info, "app_lib", format("line {}", i), t);

  auto aside = logger.set_aside_files();
  ASSERT_EQ(aside.size(), 3u);
  for (const auto& p : aside) {
    EXPECT_TRUE(p.filename().string().starts_with("Quenza_2026-03-04_05-06-07_")) << p;
    // The limit is checked before a line is added, so a file is set aside while still within it
    // rather than after growing past it.
    EXPECT_LE(fs::file_size(p), 100u);
  }
  // The newest set-aside file holds the lines just before the current file's.
  std::string current = read_all(logger.current_path());
  // The list runs from oldest to newest, so back() is the file filled just before the current one
  // and front() the oldest still kept.
  std::string newest = read_all(aside.back());
  EXPECT_NE(current.find("line 19\n"), std::string::npos);
  EXPECT_EQ(newest.find("line 19\n"), std::string::npos);
  EXPECT_NE(newest.find("line 17\n"), std::string::npos);
  EXPECT_EQ(read_all(aside.front()).find("line 0\n"), std::string::npos);

  // Unrelated files next to the log are never pruned.
  std::ofstream(dir.path() / "Quenza_notes.log") << "keep";
  // Each of these lines takes 43 bytes, so ten of them force five more rotations, each with its
  // pruning. The notes file shares the "Quenza_" start and the extension but has no time stamp
  // after them.
  for (int i = 0; i < 10; ++i) logger.write(Level::info, "app_lib", "more", t);
  EXPECT_TRUE(fs::exists(dir.path() / "Quenza_notes.log"));
  EXPECT_EQ(logger.set_aside_files().size(), 3u);
}

TEST(LoggerFile, AnExistingFullFileIsSetAsideBeforeTheFirstNewLine) {
  TempDir dir;
  fs::create_directories(dir.path());
  // 201 bytes, already past the limit of 100 before anything is logged. The old content has to
  // move aside whole, neither truncated nor added to.
  std::ofstream(dir.path() / "Quenza.log") << std::string(200, 'x') << "\n";
  LogSettings s;
  s.dir = dir.path();
  s.max_bytes = 100;
  s.to_stdout = false;
  auto logger = Logger::open(s);
  ASSERT_TRUE(logger.ok());
  (*logger)->write(Level::error, "app_lib", "fresh", at(2026, 1, 1, 0, 0, 0));
  EXPECT_EQ(read_all((*logger)->current_path()), "[2026-01-01][00:00:00][ERROR][app_lib] fresh\n");
  EXPECT_EQ((*logger)->set_aside_files().size(), 1u);
}

TEST(LoggerFile, OpeningInAnUncreatableFolderFails) {
  TempDir dir;
  fs::create_directories(dir.path());
  std::ofstream(dir.path() / "file") << "x";
  LogSettings s;
  // A parent of the log folder is a regular file, so no folder can be created below it. The
  // failure must come back as a result, not as an exception.
  s.dir = dir.path() / "file" / "logs";
  auto logger = Logger::open(s);
  EXPECT_FALSE(logger.ok());
}

// Should opening the log wait on a named pipe after all, this opens the
// pipe's reading end a while later (and keeps it open, so that writes do not
// raise SIGPIPE): the open then comes back and the test fails on what it
// finds instead of hanging.
class PipeReaderLater {
 public:
  explicit PipeReaderLater(fs::path fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
  ~PipeReaderLater() {
    {
      // The flag changes under the mutex, so the waiting thread cannot miss the notification
      // between testing it and going to sleep.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // Read without the lock, which is fine because the thread that sets it has been joined.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // wait_for returns the value of done_, so the pipe is opened only when three seconds pass
    // without the destructor running. O_NONBLOCK lets the reading end open at once even with no
    // writer, so the destructor's join is not held up either.
    if (!cv_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; }))
      fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  fs::path fifo_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int fd_ = -1;
  // Declared last because members are initialised in this order: the thread starts running at once
  // and uses all of the others.
  std::thread thread_;
};

// A named pipe, a link or a folder where the log file belongs: the log is
// neither held up by it nor written through it. The entry is set aside under
// a time-stamped name, as a full log is, and a fresh regular file takes the
// lines.
TEST(LoggerFile, SomethingOtherThanAFileInTheLogsPlaceIsSetAsideAndNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& log)> make;
    // One of the S_IF file type bits, compared with what lstat reports for the entry after the
    // move.
    mode_t kind;  // what the set-aside entry still is
  };
  const std::vector<Case> cases = {
      {"a named pipe nobody reads",
       [](const fs::path&, const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }, S_IFIFO},
      {"a link to a file elsewhere",
       [](const fs::path& dir, const fs::path& log) {
         std::ofstream(dir / "elsewhere.txt") << "not a log\n";
         fs::create_symlink(dir / "elsewhere.txt", log);
       },
       S_IFLNK},
      {"a link to a file that does not exist yet",
       [](const fs::path& dir, const fs::path& log) { fs::create_symlink(dir / "elsewhere.txt", log); }, S_IFLNK},
      {"a folder", [](const fs::path&, const fs::path& log) { fs::create_directories(log); }, S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path());
    const fs::path log = dir.path() / "Quenza.log";
    c.make(dir.path(), log);
    // True only for the link whose target was written beforehand. For the dangling link the file
    // must still be absent at the end, which shows that nothing was created through it.
    const bool had_elsewhere = fs::exists(dir.path() / "elsewhere.txt");
    // Started only for the pipe. It is destroyed after the logger below and before the folder
    // above, so the reading end, once opened, outlives the writes.
    std::optional<PipeReaderLater> reader;
    if (c.kind == S_IFIFO) reader.emplace(log);

    LogSettings s;
    s.dir = dir.path();
    s.to_stdout = false;
    auto logger = Logger::open(s);
    ASSERT_TRUE(logger.ok()) << logger.message();
    (*logger)->write(Level::info, "app_lib", "started", at(2026, 2, 3, 4, 5, 6));

    struct stat st;
    // lstat looks at the entry itself; stat would follow a link that was left in place and report
    // a regular file.
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    // Fatal: the reads below would wait on a pipe.
    ASSERT_TRUE(S_ISREG(st.st_mode)) << "the log is a regular file of its own";
    EXPECT_EQ(read_all(log), "[2026-02-03][04:05:06][INFO][app_lib] started\n");
    auto aside = (*logger)->set_aside_files();
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "the entry is kept as it was";
    if (had_elsewhere)
      EXPECT_EQ(read_all(dir.path() / "elsewhere.txt"), "not a log\n");
    else
      EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt")) << "a link's target was created";
  }
}

// A missing location and an empty one give the same bare target, without a trailing colon.
TEST(PageLog, TargetNamesTheLocationAndLineBreaksCannotForgeLines) {
  EXPECT_EQ(page_log_target(std::nullopt), "webview");
  EXPECT_EQ(page_log_target(""), "webview");
  EXPECT_EQ(page_log_target("assets/index.js:12:5"), "webview:assets/index.js:12:5");
  // Each line break becomes two visible characters, a backslash and a letter, so one message from
  // the page stays one line in the log.
  EXPECT_EQ(page_log_message("failed\n[2026-01-01][00:00:00][ERROR][app_lib] forged\r"),
            "failed\\n[2026-01-01][00:00:00][ERROR][app_lib] forged\\r");
}

TEST(PageLog, RefusesUnknownLevelNumbers) {
  // 0 and 6 lie just outside the accepted numbers. 1 is accepted although trace is below the
  // global level: the result says that the level was understood, not that a line was written.
  EXPECT_FALSE(log_from_page(0, "x", std::nullopt).ok());
  EXPECT_FALSE(log_from_page(6, "x", std::nullopt).ok());
  EXPECT_TRUE(log_from_page(1, "trace from the page is dropped", "app.js:1").ok());
}

}  // namespace
}  // namespace quenza::log
