#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"

namespace quenza::json {
namespace {

TEST(NumberFormat, WritesTheOneFormOfEachMagnitude) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-250.5, "-250.5"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.2345678901234567e16, "1.2345678901234568e16"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

// to_chars picks the same digits but its own exponent and whole-number forms.
TEST(NumberFormat, DiffersFromToCharsOnlyInLayout) {
  char buf[64];
  auto show = [&](double d) { return std::string(buf, std::to_chars(buf, buf + 64, d).ptr); };
  EXPECT_EQ(show(1e16), "1e+16");
  EXPECT_EQ(format_double(1e16), "1e16");
  EXPECT_EQ(show(5.0), "5");
  EXPECT_EQ(format_double(5.0), "5.0");
  EXPECT_EQ(show(1.5e-7), "1.5e-07");
  EXPECT_EQ(format_double(1.5e-7), "1.5e-7");
}

// The digits of a number text without sign, point, exponent and the zeros
// that only place the point.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find('e')))
    if (c >= '0' && c <= '9') digits += c;
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  std::size_t last = digits.find_last_not_of('0');
  return digits.substr(first, last - first + 1);
}

TEST(NumberFormat, EveryWrittenFormReadsBackToTheSameBits) {
  std::mt19937_64 rng(20261221);
  int checked = 0;
  while (checked < 200000) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text = format_double(d);
    double back = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    uint64_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    ASSERT_EQ(back_bits, bits) << text;
    // The same significant digits as to_chars' shortest form.
    char sci[64];
    std::size_t sci_len =
        std::to_chars(sci, sci + 64, d, std::chars_format::scientific).ptr - sci;
    std::string_view sci_text(sci, sci_len);
    ASSERT_EQ(significant_digits(text), significant_digits(sci_text)) << text;
    ++checked;
  }
}

// Coordinates with a few decimals take a shorter road; it must agree with the
// shortest-digit search everywhere, up to and past its limit of 1e9.
TEST(NumberFormat, ShortDecimalsAgreeWithTheShortestDigits) {
  std::mt19937_64 rng(99);
  for (int n = 0; n < 300000; ++n) {
    const int64_t m = static_cast<int64_t>(rng() % 4'000'000'000'000ull) - 2'000'000'000'000;
    const double scale[] = {10.0, 100.0, 1000.0, 10000.0};
    const double d = static_cast<double>(m) / scale[rng() % 4];
    std::string text = format_double(d);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, d) << text;
    char sci[64];
    std::size_t len = std::to_chars(sci, sci + 64, d, std::chars_format::scientific).ptr - sci;
    ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(sci, len))) << text;
    if (std::fabs(d) < 1e16) { ASSERT_EQ(text.find('e'), std::string::npos) << text; }
  }
}

// The short-decimal road as it was before it took one division instead of
// one per number of decimals: the file format and the open's answer must not
// change by one byte, so this copy is the reference the current one is
// compared with. A number it does not take goes on to the shortest-digit
// search: below 1e9 (where the short road works) and from 1e-5 up, that is
// the shortest fixed form to_chars gives; elsewhere the form is the
// exponent's, which the short road never writes.
std::optional<std::string> short_decimal_as_before(double d) {
  if (!(d > -1e9 && d < 1e9) || static_cast<double>(static_cast<int64_t>(d)) == d) return std::nullopt;
  static constexpr double kScale[] = {10.0, 100.0, 1000.0};
  const double mag = std::fabs(d);
  for (int k = 0; k < 3; ++k) {
    const auto whole = static_cast<uint64_t>(mag * kScale[k] + 0.5);
    if (static_cast<double>(whole) / kScale[k] != mag) continue;
    const uint64_t scale = k == 0 ? 10 : k == 1 ? 100 : 1000;
    std::string frac = std::to_string(whole % scale);
    frac.insert(0, static_cast<std::size_t>(k + 1) - frac.size(), '0');
    return (std::signbit(d) ? "-" : "") + std::to_string(whole / scale) + "." + frac;
  }
  return std::nullopt;
}

std::string as_before(double d) {
  if (auto text = short_decimal_as_before(d)) return *text;
  const double mag = std::fabs(d);
  if (mag >= 1e-5 && mag < 1e9 && static_cast<double>(static_cast<int64_t>(d)) != d) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr);
  }
  return format_double(d);
}

TEST(NumberFormat, WritesExactlyTheBytesOfTheEarlierForm) {
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 120.0, 37.5, -37.5, 0.1, 0.25, 0.125, 0.001, 0.0015, 1e-7, 123.456, -123.456,
      999999999.999, 999999999.99, 1e9 - 0.5, 1e9, 1e9 + 0.5, -1e9 + 0.001, 9007199254740992.0,
      9007199254740993.0, 18014398509481984.0, 1e15, 1e15 - 1, 1e16, 1e21, 1e22, 5e-324, 2.2250738585072014e-308,
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(), 0.30000000000000004, 1.0 / 3, 2.0 / 3, 12.345, 12.3456,
      0.0001, 0.00001, 4.35, 4.345, 1.005, 2.675, 0.995, 0.9995,
  };
  // Every number of up to three decimals below 200, with its neighbours on
  // both sides (near misses of the short road), and below 1e9 at random.
  for (int64_t m = -200000; m <= 200000; ++m) {
    for (const double scale : {10.0, 100.0, 1000.0}) {
      const double d = static_cast<double>(m) / scale;
      values.push_back(d);
      values.push_back(std::nextafter(d, 1e300));
      values.push_back(std::nextafter(d, -1e300));
    }
  }
  std::mt19937_64 rng(7);
  for (int n = 0; n < 200000; ++n) {
    const double scale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2'000'000'000'000ull) - 1'000'000'000'000) /
                     scale[rng() % 5]);
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  for (const double d : values) ASSERT_EQ(format_double(d), as_before(d)) << as_before(d);
}

TEST(NumberFormat, WholeNumbersNearTheExponentBoundary) {
  for (double d = 1; d < 1e22; d *= 10) {
    std::string text = format_double(d);
    if (d < 1e16) {
      EXPECT_EQ(text.substr(text.size() - 2), ".0") << text;
      EXPECT_EQ(text.find('e'), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find('e'), std::string::npos) << text;
      EXPECT_EQ(text.find('+'), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace quenza::json
