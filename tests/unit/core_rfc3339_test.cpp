// The one RFC 3339 reader every subsystem uses.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/rfc3339.h"

namespace quenza::core {
namespace {

using namespace std::chrono;

// Midnight of the date is taken as a day count and the clock parts are added as durations, so the
// sum carries by itself across days. Nothing checks the date, so callers must pass a real one.
sys_time<nanoseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(Rfc3339, ReadsTheInstantAndTheOffsetAsWritten) {
  struct Case {
    const char* text;
    sys_time<nanoseconds> instant;
    int offset_minutes;
  };
  // The instant is the written time minus the offset. 11:08:07.250 at +02:00 gives 09:08:07.250
  // with offset 120, 00:00:10 at -05:30 gives 05:30:10 with -330, and midnight at +23:59 falls
  // back to 00:01 on the day before with 1439.
  const Case cases[] = {
      {"2031-05-04T09:08:07Z", utc(2031, 5, 4, 9, 8, 7), 0},
      {"2031-05-04t09:08:07z", utc(2031, 5, 4, 9, 8, 7), 0},
      {"2031-05-04T11:08:07.250+02:00", utc(2031, 5, 4, 9, 8, 7, 250'000'000), 120},
      {"2025-01-01T00:00:10.123456789-05:30", utc(2025, 1, 1, 5, 30, 10, 123'456'789), -330},
      // Digits past the ninth are read and dropped.
      {"2025-03-04T10:15:30.1234567899Z", utc(2025, 3, 4, 10, 15, 30, 123'456'789), 0},
      {"2024-02-29T23:59:59+00:00", utc(2024, 2, 29, 23, 59, 59), 0},
      // A leap second is the start of the next second.
      {"2016-12-31T23:59:60Z", utc(2017, 1, 1, 0, 0, 0), 0},
      {"2026-01-01T00:00:00+23:59", utc(2025, 12, 31, 0, 1, 0), 23 * 60 + 59},
  };
  for (const Case& c : cases) {
    auto t = read_rfc3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.message();
    EXPECT_EQ(t->instant, c.instant) << c.text;
    EXPECT_EQ(t->offset, minutes{c.offset_minutes}) << c.text;
  }
  // This form drops the offset and returns the system clock's own tick, which is coarser than a
  // nanosecond on some platforms, so the expected value is cast the same way.
  auto on_clock = read_rfc3339_instant("2031-05-04T11:08:07.250+02:00");
  ASSERT_TRUE(on_clock.ok());
  EXPECT_EQ(on_clock.value(), time_point_cast<system_clock::duration>(utc(2031, 5, 4, 9, 8, 7, 250'000'000)));
}

TEST(Rfc3339, RefusesWhatIsNotARealRfc3339DateTimeSayingWhy) {
  struct Case {
    // A std::string, so that the pointer in why can be joined to it with + below.
    std::string text;
    const char* why;  // the message before the text
  };
  const Case cases[] = {
      {"", "input is not an RFC 3339 date-time: "},
      {"2025-03-04 10:00:00Z", "input is not an RFC 3339 date-time: "},
      {"2031-05-04 09:08", "input is not an RFC 3339 date-time: "},
      {"25-03-04T10:00:00Z", "input is not an RFC 3339 date-time: "},
      {"-999-03-04T10:00:00Z", "input is not an RFC 3339 date-time: "},
      {"\u0662\u0660\u0662\u0664-01-02T03:04:05Z", "input is not an RFC 3339 date-time: "},
      {"2025-03-04T10:00:00", "input is not an RFC 3339 date-time: "},
      {"2025-03-04T10:00:00.Z", "input has no digits after the decimal point: "},
      {"2025-03-04T10:00:00+0100", "input has no valid offset: "},
      {"2025-03-04T10:00:00 Z", "input has no valid offset: "},
      {"2025-03-04T10:00:00+24:00", "input has an invalid offset: "},
      {"2025-03-04T10:00:00+01:60", "input has an invalid offset: "},
      {"2025-03-04T10:00:00Zjunk", "input has trailing characters: "},
      {"2025-03-04T10:00:00+01:00:00", "input has trailing characters: "},
      {"2025-02-30T10:00:00Z", "input is out of range: "},
      {"2026-02-29T00:00:00Z", "input is out of range: "},
      {"2026-13-01T00:00:00Z", "input is out of range: "},
      {"2026-01-00T00:00:00Z", "input is out of range: "},
      {"2026-01-01T24:00:00Z", "input is out of range: "},
      {"2026-01-01T00:60:00Z", "input is out of range: "},
      {"2026-01-01T00:00:61Z", "input is out of range: "},
  };
  for (const Case& c : cases) {
    auto t = read_rfc3339(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    // The whole message is compared, so the input must be repeated unchanged at its end.
    EXPECT_EQ(t.message(), c.why + c.text);
  }
}

}  // namespace
}  // namespace quenza::core
