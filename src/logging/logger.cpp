#include "logging/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace quenza::log {
namespace {

std::tm utc_parts(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

// "YYYY-MM-DD_HH-MM-SS_mmm": sorts in time order as text.
std::string stamp_text(std::chrono::system_clock::time_point when) {
  std::tm p = utc_parts(when);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char buf[80];  // room for any int the fields could hold, so nothing is ever cut
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d_%03d", p.tm_year + 1900, p.tm_mon + 1,
                p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec, static_cast<int>(ms));
  return buf;
}

bool is_stamp(std::string_view s) {
  static constexpr std::string_view shape = "0000-00-00_00-00-00_000";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (shape[i] == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

struct OpenedLog {
  int fd = -1;
  int err = 0;
  bool not_a_file = false;  // something other than a regular file stands there
  std::uintmax_t size = 0;
};

// Opens the log for appending, creating it when missing, only as a regular
// file: without following a link (the log would be written wherever it
// points) and without blocking (opening a named pipe for writing waits for
// a reader, and start-up would wait with it).
OpenedLog open_log_file(const fs::path& path) {
  OpenedLog out;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                  0666);
  if (fd < 0) {
    out.err = errno;
    struct stat st;
    out.not_a_file = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    return out;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out.err = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.err = EINVAL;
    out.not_a_file = true;
    return out;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.fd = fd;
  out.size = static_cast<std::uintmax_t>(st.st_size);
  return out;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  std::tm p = utc_parts(when);
  char stamp[80];  // room for any int the fields could hold, so nothing is ever cut
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", p.tm_year + 1900, p.tm_mon + 1,
                p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
  std::string line(stamp);
  line.reserve(line.size() + target.size() + message.size() + 12);
  line += '[';
  line += level_name(level);
  line += "][";
  line += target;
  line += "] ";
  line += message;
  return line;
}

Logger::Logger(LogSettings settings) : settings_(std::move(settings)) {}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

Result<std::unique_ptr<Logger>> Logger::open(LogSettings settings) {
  std::unique_ptr<Logger> logger(new Logger(std::move(settings)));
  std::error_code ec;
  fs::create_directories(logger->settings_.dir, ec);
  if (ec) return fail(format("Failed to create log directory {}: {}", logger->settings_.dir, ec.message()));
  TRY(logger->open_file());
  return logger;
}

fs::path Logger::current_path() const { return settings_.dir / (settings_.file_stem + ".log"); }

Result<void> Logger::open_file() {
  fs::path path = current_path();
  OpenedLog opened = open_log_file(path);
  if (opened.not_a_file) {
    // A pipe, a link or a folder in the log's place is set aside like a
    // full log, kept under its time-stamped name, and the log starts afresh.
    set_aside_current(std::chrono::system_clock::now());
    opened = open_log_file(path);
  }
  if (opened.fd < 0)
    return fail(format("Failed to open log file {}: {}", path,
                       opened.not_a_file ? std::string("not a regular file") : std::strerror(opened.err)));
  file_ = ::fdopen(opened.fd, "ab");
  if (!file_) {
    int err = errno;
    ::close(opened.fd);
    return fail(format("Failed to open log file {}: {}", path, std::strerror(err)));
  }
  size_ = opened.size;
  return ok();
}

std::vector<fs::path> Logger::set_aside_files() const {
  std::vector<fs::path> found;
  std::error_code ec;
  std::string prefix = settings_.file_stem + "_";
  for (fs::directory_iterator it(settings_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".log")) continue;
    if (!is_stamp(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4))) continue;
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Logger::rotate(std::chrono::system_clock::time_point when) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  set_aside_current(when);
  if (!open_file().ok() && !rotation_failed_) {
    rotation_failed_ = true;
    std::fprintf(stderr, "log file could not be reopened after rotation\n");
  }
}

void Logger::set_aside_current(std::chrono::system_clock::time_point when) {
  std::error_code ec;
  // Two rotations within one millisecond (or a clock that stepped back) must
  // neither overwrite a set-aside file nor get a name that sorts before the
  // older ones, or pruning would delete the newest file.
  auto stamp = when;
  if (last_set_aside_ && stamp <= *last_set_aside_) stamp = *last_set_aside_ + std::chrono::milliseconds(1);
  fs::path target;
  for (;; stamp += std::chrono::milliseconds(1)) {
    target = settings_.dir / (settings_.file_stem + "_" + stamp_text(stamp) + ".log");
    if (!fs::exists(fs::symlink_status(target, ec))) break;  // a set-aside link counts, dangling or not
  }
  last_set_aside_ = stamp;
  fs::rename(current_path(), target, ec);
  if (ec && !rotation_failed_) {
    rotation_failed_ = true;
    std::fprintf(stderr, "log rotation failed: %s\n", ec.message().c_str());
  }
  auto old = set_aside_files();
  if (old.size() > settings_.keep_set_aside) {
    for (std::size_t i = 0; i + settings_.keep_set_aside < old.size(); ++i) fs::remove(old[i], ec);
  }
}

void Logger::write(Level level, std::string_view target, std::string_view message,
                   std::chrono::system_clock::time_point when) {
  std::string line = format_line(level, target, message, when);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (settings_.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // Set the file aside before a line would take it over the limit, so no
  // file grows past it (a single longer line still gets a file of its own).
  if (size_ > 0 && size_ + line.size() > settings_.max_bytes) rotate(when);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  size_ += line.size();
}

}  // namespace quenza::log
