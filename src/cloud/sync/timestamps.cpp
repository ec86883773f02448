#include "cloud/sync/timestamps.h"

#include <cstdio>

namespace quenza::cloud::sync {
namespace {

using namespace std::chrono;

bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
  if (at + n > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view t) {
  int y, mo, d, h, mi, s;
  if (!digits(t, 0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, mo) ||
      t[7] != '-' || !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' ||
      !digits(t, 17, 2, s))
    return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t at = 19;
  nanoseconds fraction{0};
  if (at < t.size() && t[at] == '.') {
    ++at;
    std::size_t start = at;
    std::int64_t ns = 0;
    int kept = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      if (kept < 9) {
        ns = ns * 10 + (t[at] - '0');
        ++kept;
      }
      ++at;
    }
    if (at == start) return std::nullopt;
    for (; kept < 9; ++kept) ns *= 10;
    fraction = nanoseconds{ns};
  }
  if (at >= t.size()) return std::nullopt;
  minutes offset{0};
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int oh, om;
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' ||
        !digits(t, at + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = hours{oh} + minutes{om};
    if (t[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  auto local = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + fraction;
  return Timestamp{local - offset, offset};
}

int compare_timestamps(std::string_view a, std::string_view b) {
  auto ta = parse_rfc3339(a);
  auto tb = parse_rfc3339(b);
  if (ta && tb) {
    if (ta->instant < tb->instant) return -1;
    return ta->instant > tb->instant ? 1 : 0;
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string format_rfc3339_micros(const Timestamp& t) {
  auto local = floor<microseconds>(t.instant + t.offset);
  auto day_start = floor<days>(local);
  year_month_day date{day_start};
  hh_mm_ss<microseconds> time{local - day_start};
  auto off = t.offset.count();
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
