#include "logging/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "logging/logger.h"

namespace quenza::log {
namespace {

// Never destroyed: tasks on the runtime's threads may still log while the
// process exits.
struct Global {
  std::mutex mutex;
  std::unique_ptr<Logger> logger;
};

Global& global() {
  static Global* g = new Global();
  return *g;
}

// The page's text must not be able to start a line of its own in the log
// (a forged "[...][ERROR][app_lib]" entry), so line breaks are written as
// escapes.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

Result<void> start_logging(const std::filesystem::path& log_dir) {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  if (g.logger) return fail("Logging has already been started");
  LogSettings settings;
  settings.dir = log_dir;
  g.logger = TRY(Logger::open(std::move(settings)));
  return ok();
}

bool enabled(Level level) { return level <= Level::info; }

std::string page_log_target(std::optional<std::string_view> location) {
  std::string target = "webview";
  if (location && !location->empty()) {
    target += ':';
    target += one_line(*location);
  }
  return target;
}

std::string page_log_message(std::string_view message) { return one_line(message); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  auto now = std::chrono::system_clock::now();
  Global& g = global();
  std::lock_guard lock(g.mutex);
  if (g.logger) {
    g.logger->write(level, target, message, now);
    return;
  }
  // Before start-up has opened the file, lines still reach standard output.
  std::string line = format_line(level, target, message, now);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Result<void> log_from_page(std::int64_t level, std::string_view message,
                           std::optional<std::string_view> location) {
  Level mapped;
  switch (level) {
    case 1: mapped = Level::trace; break;
    case 2: mapped = Level::debug; break;
    case 3: mapped = Level::info; break;
    case 4: mapped = Level::warn; break;
    case 5: mapped = Level::error; break;
    default: return fail(format("invalid log level {}", level));
  }
  write(mapped, page_log_target(location), page_log_message(message));
  return ok();
}

}  // namespace quenza::log
