// The log lines of local storage and its helpers. Each line carries the
// module path of its source as its target. They go to the program's logging
// facility; a sink can be installed in its place (tests capture lines
// through it).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quenza::files::log {

enum class Level { Debug, Info, Warn, Error };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty function restores the default. Returns the old one.
Sink set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);
inline void debug(std::string_view target, std::string_view m) { write(Level::Debug, target, m); }
inline void info(std::string_view target, std::string_view m) { write(Level::Info, target, m); }
inline void warn(std::string_view target, std::string_view m) { write(Level::Warn, target, m); }
inline void error(std::string_view target, std::string_view m) { write(Level::Error, target, m); }

inline constexpr std::string_view kStorage = "app_lib::storage";
inline constexpr std::string_view kMigration = "app_lib::migration";
inline constexpr std::string_view kLocking = "app_lib::cloud::locking";
inline constexpr std::string_view kUserData = "app_lib::user_data";

}  // namespace quenza::files::log
