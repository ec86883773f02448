/*
 * Sends each message to the installed sink or, without one, prints warnings and errors to stderr.
 * Writers share the lock, so the sink can run on several threads at once, while replacing it waits
 * for them.
 */
#include "storage/log.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace quenza::storage::log {
namespace {

std::shared_mutex sink_mutex;
Sink& sink() {
  static Sink s;
  return s;
}

const char* level_name(Level l) {
  switch (l) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "";
}

}  // namespace

Sink set_sink(Sink s) {
  std::unique_lock lock(sink_mutex);
  std::swap(sink(), s);
  return s;
}

void write(Level level, std::string_view target, std::string_view message) {
  std::shared_lock lock(sink_mutex);
  if (sink()) {
    // Runs under the shared lock, so a sink must not call set_sink.
    sink()(level, target, message);
    return;
  }
  if (level < Level::Warn) return;
  std::fprintf(stderr, "[%s %.*s] %.*s\n", level_name(level), static_cast<int>(target.size()),
               target.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace quenza::storage::log
