/*
 * Reads timestamp texts into an instant plus offset and writes them back, so that comparing and
 * shifting work on time rather than spelling. Unreadable text raises no error: comparison falls
 * back to byte order and the watermark returns the text unchanged.
 */
#include "cloud/sync/timestamps.h"

#include <cstdio>

namespace quenza::cloud::sync {
namespace {

using namespace std::chrono;

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view t) {
  auto read = core::read_rfc3339(t);
  if (!read) return std::nullopt;
  return *read;
}

int compare_timestamps(std::string_view a, std::string_view b) {
  auto ta = parse_rfc3339(a);
  auto tb = parse_rfc3339(b);
  if (ta && tb) {
    if (ta->instant < tb->instant) return -1;
    return ta->instant > tb->instant ? 1 : 0;
  }
  // One unreadable side is enough to bring both down to byte order.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string format_rfc3339_micros(const Timestamp& t) {
  // The offset is added first, so date and clock are local: 23:30 UTC at +02:00 prints as 01:30
  // the next day. Flooring also keeps times before 1970 in the right day.
  auto local = floor<microseconds>(t.instant + t.offset);
  auto day_start = floor<days>(local);
  year_month_day date{day_start};
  hh_mm_ss<microseconds> time{local - day_start};
  auto off = t.offset.count();
  // The sign is taken before the minutes are made positive: -90 prints as "-01:30".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06lld%c%02d:%02d",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<long long>(time.subseconds().count()), sign,
                static_cast<int>(off / 60), static_cast<int>(off % 60));
  return buf;
}

std::string watermark_for(std::string_view candidate) {
  auto t = parse_rfc3339(candidate);
  if (!t) return std::string(candidate);
  t->instant -= seconds{30};
  return format_rfc3339_micros(*t);
}

}  // namespace quenza::cloud::sync
