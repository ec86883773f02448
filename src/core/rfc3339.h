// Reading RFC 3339 date-times: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)",
// with "t" and "z" also in lower case (RFC 3339 5.6). The date must be a real
// one (30 February is not), hours 00-23, minutes 00-59, seconds 00-60 (60 for
// a leap second, which reads as the next second's start), the offset at most
// 23:59; a fraction has at least one digit, and digits past the ninth are
// read and dropped. Nothing may follow. One reader for every caller: the
// session's expiry, the offline queue's retry times, the server's row times,
// and the date check of stored records.
#pragma once

#include <chrono>
#include <string_view>

#include "core/result.h"

namespace quenza::core {

struct Rfc3339Time {
  std::chrono::sys_time<std::chrono::nanoseconds> instant;
  std::chrono::minutes offset{0};  // as written in the text
};

// The instant the text names and the offset it was written in, or why it is
// not an RFC 3339 date-time ("input has no valid offset: {text}", ...).
Result<Rfc3339Time> read_rfc3339(std::string_view text);

// The same instant on the system clock.
Result<std::chrono::system_clock::time_point> read_rfc3339_instant(std::string_view text);

}  // namespace quenza::core
