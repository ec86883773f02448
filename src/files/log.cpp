/*
 * Sends each line to the installed sink, or to the logging facility when there is none.
 */
#include "files/log.h"

#include "logging/log.h"

#include <mutex>
#include <shared_mutex>

namespace quenza::files::log {
namespace {

std::shared_mutex sink_mutex;
Sink& sink() {
  static Sink s;
  return s;
}

quenza::log::Level facility_level(Level l) {
  switch (l) {
    case Level::Debug: return quenza::log::Level::debug;
    case Level::Info: return quenza::log::Level::info;
    case Level::Warn: return quenza::log::Level::warn;
    case Level::Error: return quenza::log::Level::error;
  }
  return quenza::log::Level::info;
}

}  // namespace

Sink set_sink(Sink s) {
  std::unique_lock lock(sink_mutex);
  // The swap leaves the old sink in the parameter, which is then returned.
  std::swap(sink(), s);
  return s;
}

void write(Level level, std::string_view target, std::string_view message) {
  // Held during the call, so set_sink waits for running writes. Threads may enter a sink together,
  // and a sink must not call set_sink.
  std::shared_lock lock(sink_mutex);
  if (sink()) {
    sink()(level, target, message);
    return;
  }
  quenza::log::write(facility_level(level), target, message);
}

}  // namespace quenza::files::log
