/*
 * Turns the outcome of each sync run into at most one log line and remembers, separately for pulls
 * and full syncs, how long the current run of failures has lasted. A failure raises the count and
 * keeps the time of the first one; the next success reports both and clears them. Error texts pass
 * through the sanitizer before they enter a line.
 */
#include "cloud/sync/sync_attempts.h"

#include <re2/re2.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "logging/log.h"
#include "storage/element_checks.h"

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";
constexpr std::size_t kMaxErrorChars = 200;
constexpr std::size_t kErrorsShown = 5;

struct Tracker {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> first_failure;
  std::uint32_t failures = 0;
};

Tracker& tracker(SyncAttemptKind kind) {
  static Tracker pull, full;
  return kind == SyncAttemptKind::pull ? pull : full;
}

std::string_view display_name(SyncAttemptKind kind) {
  return kind == SyncAttemptKind::pull ? "cloud pull" : "full sync";
}

// Allocated once and not freed, so it stays usable while other statics are destroyed at exit. The
// match ends at white space or a closing parenthesis, which keeps the bracket after a URL quoted
// in parentheses.
const re2::RE2& query_pattern() {
  static const re2::RE2& re = *new re2::RE2(R"((?i)(https?://[^\s?]+)\?[^\s)]*)");
  return re;
}

// Replaces C0, DEL and C1 controls (the latter as UTF-8 pairs) with spaces.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      out += ' ';
      // Skips the second byte, so the pair 0xc2 0x85 gives one space, not two.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Counts UTF-8 characters by passing over continuation bytes (10xxxxxx): a two-byte letter counts
// once.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string sanitize_error_text(std::string_view text) {
  std::string out = without_controls(text);
  // Done before measuring, so a long query does not use up the 200 characters. The truncation note
  // comes on top of them.
  re2::RE2::GlobalReplace(&out, query_pattern(), R"(\1?<redacted>)");
  if (scalar_count(out) > kMaxErrorChars) {
    storage::truncate_chars(out, kMaxErrorChars);
    out += "... (truncated)";
  }
  return out;
}

// Only the two largest units are kept: 184 gives "3m 4s", and 3725 gives "1h 2m" with its 5
// seconds dropped.
std::string format_elapsed(std::chrono::seconds elapsed) {
  auto s = elapsed.count();
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
}

std::string record_sync_attempt(SyncAttemptKind kind, const SyncOutcome& outcome) {
  return record_sync_attempt_at(kind, outcome, std::chrono::steady_clock::now());
}

std::string record_sync_attempt_at(SyncAttemptKind kind, const SyncOutcome& outcome,
                                   std::chrono::steady_clock::time_point now) {
  Tracker& t = tracker(kind);
  std::lock_guard lock(t.mutex);
  std::optional<std::string> failure;
  if (const auto* error = std::get_if<std::string>(&outcome)) {
    failure = format("Sync attempt failed ({}): {}", display_name(kind), sanitize_error_text(*error));
  } else {
    const SyncResult& r = std::get<SyncResult>(outcome);
    // Any listed error makes the attempt a failure, even when the result's success flag is still
    // true.
    if (!r.errors.empty()) {
      std::string line = format("Sync attempt failed ({}): {} error(s)", display_name(kind),
                                r.errors.size());
      for (std::size_t i = 0; i < r.errors.size() && i < kErrorsShown; ++i) {
        const SyncItemError& e = r.errors[i];
        line += format(" [board={} type={} code={} msg={}]",
                       e.itemId.empty() ? std::string("-") : e.itemId, e.itemType,
                       e.code.value_or("-"), sanitize_error_text(e.message));
      }
      // With 7 errors, five are spelled out and the line ends in "(+2 more not shown)".
      if (r.errors.size() > kErrorsShown)
        line += format(" (+{} more not shown)", r.errors.size() - kErrorsShown);
      failure = std::move(line);
    }
  }
  if (failure) {
    // Stops at the maximum, since wrapping to 0 would make a long run of failures look new.
    if (t.failures != std::numeric_limits<std::uint32_t>::max()) ++t.failures;
    if (!t.first_failure) t.first_failure = now;
    log::warn(kSyncLog, "{}", *failure);
    return *failure;
  }
  // A success with no failure before it logs nothing.
  if (!t.first_failure) return {};
  auto first = *t.first_failure;
  t.first_failure.reset();
  std::uint32_t failed = t.failures;
  t.failures = 0;
  // Failures at 0 s and 60 s and a success at 184 s give 2 attempts and "3m 4s"; a reading not
  // later than the first failure gives 0 s.
  auto elapsed = now > first ? std::chrono::duration_cast<std::chrono::seconds>(now - first)
                             : std::chrono::seconds(0);
  std::string line = format("Sync recovered ({}) after {} failed attempt(s); the first failure was {} earlier",
                            display_name(kind), failed, format_elapsed(elapsed));
  log::info(kSyncLog, "{}", line);
  return line;
}

}  // namespace quenza::cloud::sync
