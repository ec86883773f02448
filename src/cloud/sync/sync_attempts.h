// One log line per failed sync run, one when a run of failures ends, and
// error texts made fit for those lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/sync/sync_result.h"

namespace quenza::cloud::sync {

enum class SyncAttemptKind { pull, full_sync };

// Control characters as spaces, URL queries as "?<redacted>", at most 200
// characters (then "... (truncated)").
std::string sanitize_error_text(std::string_view text);

// The run's outcome: its result, or the error it ended in. Answers the line
// that was logged (empty when nothing was), for tests.
using SyncOutcome = std::variant<SyncResult, std::string>;
std::string record_sync_attempt(SyncAttemptKind kind, const SyncOutcome& outcome);
// The same with the clock reading given.
std::string record_sync_attempt_at(SyncAttemptKind kind, const SyncOutcome& outcome,
                                   std::chrono::steady_clock::time_point now);

// "12s", "3m 4s", "2h 5m".
std::string format_elapsed(std::chrono::seconds elapsed);

}  // namespace quenza::cloud::sync
