/*
 * Replaces a file so that readers find either the old content or the complete new content. Staging
 * writes and flushes a temporary file in the target's folder, and committing renames it over the
 * target. In between, the staged object owns the temporary file, and its pending flag records that
 * ownership; an object dropped or overwritten while pending deletes the file. atomic_write runs
 * both steps at once, while separate calls let a caller prepare a write and decide later.
 */
#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include "files/os_error.h"
#include "files/write_all.h"

namespace fs = std::filesystem;

namespace quenza::files {
namespace {

// Together with the process id, the counter gives concurrent writers of one target different
// temporary names.
std::atomic<std::uint64_t> temp_counter{0};
// Time spent in fsync on files and folders, failed calls included. Relaxed order is enough, as no
// other data depends on the sum.
std::atomic<std::uint64_t> flush_nanos{0};

int fsync_retrying(int fd) {
  auto start = std::chrono::steady_clock::now();
  int rc = files::retry_on_eintr([fd] { return ::fsync(fd); });
  auto spent = std::chrono::steady_clock::now() - start;
  flush_nanos.fetch_add(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
      std::memory_order_relaxed);
  return rc;
}

std::optional<FileStamp> stamp_of(const struct stat& st) {
  // A nanosecond part outside one second gives no stamp at all.
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec > 999'999'999) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// With process 1234 and n = 7, "boards.json" gives "boards.tmp.1234.7" and ".x" gives
// ".x.tmp.1234.7". The folder stays the same, which keeps the later rename within one directory.
// temp_file_writer_pid parses this form, so the two must change together.
fs::path temp_path_for(const fs::path& target, std::uint64_t n) {
  std::string name = "tmp." + std::to_string(::getpid()) + "." + std::to_string(n);
  fs::path tmp = target;
  // replace_extension keeps a leading dot as part of the stem (".x" has no
  // extension), which is the rule we want.
  if (target.has_extension())
    tmp.replace_extension(name);
  else
    tmp += "." + name;
  return tmp;
}

// Reads the name from its end: in "boards.tmp.1234.7" the last dot precedes the counter 7, the dot
// before it precedes the id 1234, and ".tmp" must stand right before that.
std::optional<long> temp_file_writer_pid(std::string_view name) {
  auto is_number = [](std::string_view t) {
    return !t.empty() && t.size() <= 19 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || !is_number(name.substr(counter_dot + 1))) return std::nullopt;
  // For a name such as ".7" the subtraction wraps round and the search covers the whole name; the
  // test for a zero counter_dot below then refuses it.
  const std::size_t pid_dot = name.rfind('.', counter_dot - 1);
  if (pid_dot == std::string_view::npos || counter_dot == 0) return std::nullopt;
  const std::string_view pid = name.substr(pid_dot + 1, counter_dot - pid_dot - 1);
  // Ten digits are enough for the largest int, 2147483647; larger ten-digit values are refused
  // after the conversion.
  if (!is_number(pid) || pid.size() > 10) return std::nullopt;
  constexpr std::string_view kTmp = ".tmp";
  // A stem of at least one character stands before ".tmp".
  if (pid_dot < kTmp.size() + 1 || name.substr(pid_dot - kTmp.size(), kTmp.size()) != kTmp) return std::nullopt;
  const long value = std::stol(std::string(pid));
  if (value <= 0 || value > std::numeric_limits<int>::max()) return std::nullopt;
  return value;
}

std::uint64_t total_flush_nanoseconds() { return flush_nanos.load(std::memory_order_relaxed); }

Result<StagedWrite> StagedWrite::stage(const fs::path& target, std::string_view bytes) {
  const std::uint64_t n = temp_counter.fetch_add(1, std::memory_order_relaxed);
  StagedWrite staged;
  staged.target_ = target;
  staged.tmp_ = temp_path_for(target, n);

  // O_EXCL fails on a name that already exists. The pending flag is still false then, so a file
  // this write did not create is not deleted.
  int fd = ::open(staged.tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return files::os_failure("Failed to create temp file: ", errno);
  // From here on, a failure removes the temporary file as the staged write
  // is dropped.
  staged.pending_ = true;

  auto give_up = [&](std::string_view what, int err) -> Result<StagedWrite> {
    ::close(fd);
    // The error number was passed in as an argument before the close, which could otherwise
    // overwrite errno.
    return files::os_failure(what, err);
  };
  if (int err = files::write_all(fd, bytes)) return give_up("Failed to write to temp file: ", err);
  // The content has to reach the disk before the rename, or a crash could leave the target's name
  // on a file with missing data.
  if (fsync_retrying(fd) != 0) return give_up("Failed to sync temp file: ", errno);
  {
    struct stat st;
    // Taken from the open file, so the stamp describes the bytes just written even if another
    // writer replaces the target later. If fstat fails, the write goes on without a stamp.
    if (::fstat(fd, &st) == 0) staged.stamp_ = stamp_of(st);
  }
  ::close(fd);
  return staged;
}

Result<std::optional<FileStamp>> StagedWrite::commit() && {
  // Also stops a second commit and a commit of an object that was moved from.
  if (!pending_) return fail("Failed to rename temp file: the write was not staged");
  // Cleared before the rename because this function settles the temporary file either way, by
  // renaming it or by deleting it, and the destructor must then leave the name alone.
  pending_ = false;
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
    // Saved first, as unlink may change errno.
    const int err = errno;
    ::unlink(tmp_.c_str());
    return files::os_failure("Failed to rename temp file: ", err);
  }

  // Make the rename itself durable; a folder we cannot flush is not a
  // failure of the write, which has already happened.
  fs::path parent = target_.parent_path();
  if (!parent.empty()) {
    int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync_retrying(dfd);
      ::close(dfd);
    }
  }
  return stamp_;
}

StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
  if (this == &other) return *this;
  // This object's own unfinished temporary file is deleted before its path is overwritten, since
  // nothing else would remember it.
  if (pending_) ::unlink(tmp_.c_str());
  target_ = std::move(other.target_);
  tmp_ = std::move(other.tmp_);
  stamp_ = other.stamp_;
  // Ownership moves with the flag, so the destructor of the emptied object does not delete the
  // file now held here.
  pending_ = std::exchange(other.pending_, false);
  return *this;
}

StagedWrite::~StagedWrite() {
  if (pending_) ::unlink(tmp_.c_str());
}

Result<std::optional<FileStamp>> atomic_write(const fs::path& target, std::string_view bytes) {
  auto staged = TRY(StagedWrite::stage(target, bytes));
  return std::move(staged).commit();
}

}  // namespace quenza::files
