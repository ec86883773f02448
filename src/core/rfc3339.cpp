/*
 * Reads the date and time at fixed positions, then moves a cursor over the optional fraction and
 * the offset, and requires it to stop exactly at the end of the text. Date and clock ranges are
 * checked last, so a text with a wrong form is refused for that first. The instant is the written
 * time minus the offset, and the second reader only converts it to the system clock's precision.
 */
#include "core/rfc3339.h"

#include <cstdint>
#include <string>

namespace quenza::core {
namespace {

using namespace std::chrono;

// `n` ASCII digits at `at` as a number; false when any is missing or not a
// digit.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

Error refused(std::string_view what, std::string_view text) { return Error(std::string(what) + std::string(text)); }

}  // namespace

Result<Rfc3339Time> read_rfc3339(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The shortest valid text has 20 characters, 19 for date and time and one for "Z", so the fixed
  // indexes up to 19 exist.
  if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return refused("input is not an RFC 3339 date-time: ", s);
  std::size_t at = 19;
  nanoseconds fraction{0};
  if (s[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t ns = 0;
    int kept = 0;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
      // Digits past the ninth still move the cursor; otherwise they would be taken for the offset.
      if (kept < 9) {
        ns = ns * 10 + (s[at] - '0');
        ++kept;
      }
    }
    if (at == start) return refused("input has no digits after the decimal point: ", s);
    // Scales to nanoseconds: ".5" is read as 5 and becomes 500000000.
    for (; kept < 9; ++kept) ns *= 10;
    fraction = nanoseconds{ns};
  }
  minutes offset{0};
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om))
      return refused("input has no valid offset: ", s);
    if (oh > 23 || om > 59) return refused("input has an invalid offset: ", s);
    offset = hours{oh} + minutes{om};
    // The sign covers hours and minutes together: "-05:30" is -330 minutes.
    if (s[at] == '-') offset = -offset;
    at += 6;
  } else {
    return refused("input has no valid offset: ", s);
  }
  if (at != s.size()) return refused("input has trailing characters: ", s);
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || sec > 60) return refused("input is out of range: ", s);
  // Subtracting turns local time into UTC: 12:00 at +02:00 is 10:00.
  return Rfc3339Time{sys_days{date} + hours{h} + minutes{mi} + seconds{sec} + fraction - offset, offset};
}

Result<system_clock::time_point> read_rfc3339_instant(std::string_view text) {
  auto t = TRY(read_rfc3339(text));
  return time_point_cast<system_clock::duration>(t.instant);
}

}  // namespace quenza::core
