// The log writer behind log.h, public for tests: one file that is set aside
// under a time-stamped name when it reaches its maximum size, keeping the
// newest few set-aside files.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "logging/log.h"

namespace quenza::log {

struct LogSettings {
  std::filesystem::path dir;
  std::string file_stem{kProductName};
  std::uintmax_t max_bytes = 5 * 1024 * 1024;
  std::size_t keep_set_aside = 3;
  bool to_stdout = true;
};

std::string_view level_name(Level level);
// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message", in UTC, without line feed.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

class Logger {
 public:
  static Result<std::unique_ptr<Logger>> open(LogSettings settings);
  ~Logger();

  void write(Level level, std::string_view target, std::string_view message,
             std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

  std::filesystem::path current_path() const;
  // The set-aside files, oldest first.
  std::vector<std::filesystem::path> set_aside_files() const;

 private:
  explicit Logger(LogSettings settings);
  Result<void> open_file();
  void rotate(std::chrono::system_clock::time_point when);
  // Renames the current file to a time-stamped name and prunes the oldest.
  void set_aside_current(std::chrono::system_clock::time_point when);

  LogSettings settings_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
  bool rotation_failed_ = false;
  std::optional<std::chrono::system_clock::time_point> last_set_aside_;
};

}  // namespace quenza::log
