#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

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
