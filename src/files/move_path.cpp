/*
 * Moves start in move_path, which tries a rename and falls back to copy_then_remove when that
 * fails. The fallback walks folders recursively and sends each file through a temporary name,
 * removing the source last, so an interrupted move leaves data in the old place, the new place or
 * both. merge_directory applies move_path to the entries that the destination lacks. The counting
 * functions at the end change nothing and treat unreadable input as zero.
 */
#include "files/move_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "files/capped_read.h"
#include "files/create_dir.h"
#include "files/log.h"
#include "files/os_error.h"
#include "files/write_all.h"
#include "json/parse.h"

namespace fs = std::filesystem;

namespace quenza::files {
namespace {

// Shared by all threads, so two copies in this process get different temporary names.
std::atomic<std::uint64_t> move_temp_counter{0};
std::mutex rename_mutex;
RenameFunction rename_seam;

int do_rename(const fs::path& from, const fs::path& to) {
  RenameFunction seam;
  {
    // The function is copied under the lock and called outside it, so a slow rename does not hold
    // up other moves.
    std::lock_guard lock(rename_mutex);
    seam = rename_seam;
  }
  return seam ? seam(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
}

// Contents and permission bits, as a plain file copy does, of a regular file
// only. The source is opened without blocking and without following a link:
// a named pipe in a data file's place would hold the move until something
// wrote to it, and a link would copy whatever file it points at into the
// destination. The destination (a fresh temporary name) is created
// exclusively, so nothing already there, link or file, is written through.
Result<void> copy_file_plain(const fs::path& from, const fs::path& to) {
  int in = files::retry_on_eintr(
      [&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); });
  if (in < 0) {
    if (errno == ELOOP) return fail("not a regular file (a symbolic link)");
    return files::os_failure("", errno);
  }
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    return files::os_failure("", err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return fail("not a regular file");
  }
  // Reads of a regular file never wait; blocking mode again all the same.
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // The umask may clear some of these mode bits at creation; the fchmod after the copy puts them
  // back.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return files::os_failure("", err);
  }
  char buffer[1 << 16];
  int err = 0;
  while (true) {
    ssize_t n = files::retry_on_eintr([&] { return ::read(in, buffer, sizeof buffer); });
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    // The assignment is meant: write_all gives 0 or an errno, and a nonzero value ends the loop
    // and is kept for the report below.
    if ((err = files::write_all(out, buffer, static_cast<std::size_t>(n)))) break;
  }
  if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  // The caller deletes the source after this returns, so the data must be on the device first.
  if (!err && ::fsync(out) != 0) err = errno;
  ::close(in);
  // Some file systems report a failed write as late as close, so its result counts too. An earlier
  // error is kept as the likelier cause.
  if (::close(out) != 0 && !err) err = errno;
  if (err) return files::os_failure("", err);
  return ok();
}

}  // namespace

std::string display_name(const fs::path& name) {
  std::string s = name.string();
  if (files::is_valid_utf8(s)) return s;
  std::string out;
  for (unsigned char c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void set_rename_for_test(RenameFunction rename) {
  std::lock_guard lock(rename_mutex);
  rename_seam = std::move(rename);
}

Result<std::vector<std::string>> list_dir_names(const fs::path& dir_path,
                                                std::string_view open_error,
                                                std::string_view entry_error) {
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return files::os_failure(open_error, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
  // cleared again after each entry because storing the name may change it.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err) return files::os_failure(entry_error, err);
  return names;
}

Result<void> copy_then_remove(const fs::path& from, const fs::path& to) {
  struct stat st;
  // A link to a folder is not a folder of ours to empty and remove: it goes
  // the file way, where the copy refuses it.
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto made = files::create_dir_all(to); !made)
      return fail_with("Failed to create directory: ", std::move(made).error());
    // The names are gathered before anything moves, so the folder is not changed while it is being
    // read.
    std::vector<std::string> names =
        TRY(list_dir_names(from, "Failed to read directory: ", "Failed to read entry: "));
    // The first failure stops the walk. Entries already moved stay at the destination and the rest
    // stay in the source.
    for (const auto& n : names) TRY(copy_then_remove(from / n, to / n));
    // rmdir refuses a folder that is not empty, so an entry added since the listing is kept and
    // reported as an error.
    if (::rmdir(from.c_str()) != 0) return files::os_failure("Failed to remove source dir: ", errno);
    return ok();
  }
  const std::uint64_t n = move_temp_counter.fetch_add(1);
  std::string base = to.has_filename() ? display_name(to.filename()) : "entry";
  // Placed in the destination's own folder so that the final rename stays within one file system.
  fs::path tmp = to.parent_path() / (base + ".moving." + std::to_string(::getpid()) + "." +
                                     std::to_string(n));
  if (auto copied = copy_file_plain(from, tmp); !copied) {
    ::unlink(tmp.c_str());
    return fail_with("Failed to copy file: ", std::move(copied).error());
  }
  // Calls rename directly, not do_rename, so a test that makes the first rename fail can still see
  // the copy succeed.
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return files::os_failure("Failed to place copied file: ", err);
  }
  // If this fails the file exists in both places; the finished copy is not taken back.
  if (::unlink(from.c_str()) != 0) return files::os_failure("Failed to remove source file: ", errno);
  return ok();
}

std::optional<long> moving_file_writer_pid(std::string_view name) {
  auto is_number = [](std::string_view t) {
    return !t.empty() && t.size() <= 19 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Parsed from the right, since the name itself may hold dots. In "a.json.moving.12.3" the last
  // dot is at 16 and the one before it at 13, giving pid "12", and the seven characters from 6 are
  // ".moving".
  const std::size_t counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || counter_dot == 0 || !is_number(name.substr(counter_dot + 1)))
    return std::nullopt;
  const std::size_t pid_dot = name.rfind('.', counter_dot - 1);
  if (pid_dot == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(pid_dot + 1, counter_dot - pid_dot - 1);
  // Ten digits are enough for the largest int, and the limit keeps stol below from overflowing a
  // 64-bit long.
  if (!is_number(pid) || pid.size() > 10) return std::nullopt;
  constexpr std::string_view kMoving = ".moving";
  // A name of at least one character stands before ".moving".
  if (pid_dot < kMoving.size() + 1 || name.substr(pid_dot - kMoving.size(), kMoving.size()) != kMoving)
    return std::nullopt;
  const long value = std::stol(std::string(pid));
  if (value <= 0 || value > std::numeric_limits<int>::max()) return std::nullopt;
  return value;
}

Result<void> move_path(const fs::path& from, const fs::path& to) {
  if (do_rename(from, to) == 0) return ok();
  // Kept before the copy overwrites errno, so the final message can give both causes. Any rename
  // error leads to the copy, not just a move across devices.
  const int rename_err = errno;
  auto copied = copy_then_remove(from, to);
  if (copied) return ok();
  std::string name = from.has_filename() ? display_name(from.filename()) : from.string();
  return fail("Failed to move " + name + ": rename: " + files::os_error(rename_err) +
              ", copy: " + copied.message());
}

Result<std::uint64_t> merge_directory(const fs::path& source, const fs::path& destination) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return std::uint64_t{0};
  if (auto made = files::create_dir_all(destination); !made)
    return fail_with("Failed to create destination directory: ", std::move(made).error());
  std::vector<std::string> names = TRY(
      list_dir_names(source, "Failed to read source directory: ", "Failed to read directory entry: "));
  std::uint64_t left = 0;
  for (const auto& n : names) {
    fs::path target = destination / n;
    if (::stat(target.c_str(), &st) == 0) {
      files::log::info(files::log::kUserData, "Skipped local file '" + display_name(n) +
                                                      "' - already exists in cloud data");
      ++left;
      continue;
    }
    // A failed move ends the merge with an error and the count is lost. Running it again skips
    // what has already arrived, which then no longer stands in the source.
    TRY(move_path(source / n, target));
  }
  return left;
}

std::uint64_t count_listed_boards(const fs::path& boards_json) {
  // Read without the size cap, so a large list is still counted.
  auto read = files::read_file_capped(boards_json, "boards.json", files::kUncappedRead);
  if (!read.ok()) return 0;
  auto doc = json::parse_value(read.text);
  if (!doc) return 0;
  const auto* o = doc->if_object();
  const auto* boards = o ? o->if_contains("boards") : nullptr;
  return boards && boards->is_array() ? boards->get_array().size() : 0;
}

std::uint64_t count_files_in_dir(const fs::path& dir_path) {
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return 0;
  std::uint64_t count = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (::stat((dir_path / n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace quenza::files
