// The program's one logging facility. Lines look like
//   [2026-12-21][16:47:00][INFO][app_lib::cloud::oauth] message
// in UTC, and go to standard output and, once start_logging has run, to the
// log file. Only error, warn and info lines are written. Thread-safe.
//
//   log::info("app_lib::cloud::oauth", "OAuth sign-in cancelled by user");
//   log::warn("app_lib", "Could not check migration status: {}", error);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "logging/format.h"

namespace quenza::log {

enum class Level { error, warn, info, debug, trace };

// The product name; the log file is "{}.log".
inline constexpr std::string_view kProductName = "Quenza";

// Starts writing to "Quenza.log" in `log_dir` (created when missing). Fails
// when the file cannot be opened or logging was already started.
Result<void> start_logging(const std::filesystem::path& log_dir);

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::error, target, ::quenza::format(pattern, args...));
}
template <class... Args>
void warn(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::warn, target, ::quenza::format(pattern, args...));
}
template <class... Args>
void info(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::info, target, ::quenza::format(pattern, args...));
}
template <class... Args>
void debug(std::string_view target, std::string_view pattern, const Args&... args) {
  if (enabled(Level::debug)) write(Level::debug, target, ::quenza::format(pattern, args...));
}
template <class... Args>
void trace(std::string_view target, std::string_view pattern, const Args&... args) {
  if (enabled(Level::trace)) write(Level::trace, target, ::quenza::format(pattern, args...));
}

// A line from the page's "log" service: `level` 1 trace, 2 debug, 3 info,
// 4 warn, 5 error; the target is "webview", followed by ":" and the page's
// source location when it sent one. Another level number is refused.
Result<void> log_from_page(std::int64_t level, std::string_view message,
                           std::optional<std::string_view> location);
// The target and message such a line is written with: line breaks in the
// page's texts become "\n" and "\r", so a page cannot forge log lines.
std::string page_log_target(std::optional<std::string_view> location);
std::string page_log_message(std::string_view message);

}  // namespace quenza::log
