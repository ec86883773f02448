#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quenza::json {

std::size_t format_double(double d, char* out) {
  char* p = out;
  if (!std::isfinite(d)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  // Whole numbers below 1e15 are the common case (coordinates, sizes).
  if (d > -1e15 && d < 1e15) {
    auto whole = static_cast<int64_t>(d);
    if (static_cast<double>(whole) == d) {
      if (whole == 0 && std::signbit(d)) *p++ = '-';
      p = std::to_chars(p, out + kMaxDoubleChars, whole).ptr;
      *p++ = '.';
      *p++ = '0';
      return static_cast<std::size_t>(p - out);
    }
  }

  // Numbers with one to three decimals (coordinates the editor rounds) need
  // no shortest-digit search: m / 10^k is correctly rounded, so when it gives
  // back d, "m with k decimals" is a text that reads back to d, and with the
  // fewest decimals that do it has the fewest digits. Below 1e9 the spacing
  // of doubles is far finer than 0.001, so no other text of k decimals reads
  // to d, and the one candidate is d * 1000 rounded: any m / 10^k that reads
  // to d is it (times 10^(3-k)), so its trailing zeros give k, and one
  // division decides for all three.
  if (d > -1e9 && d < 1e9) {
    static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
    static constexpr uint64_t kWhole[] = {1, 10, 100, 1000};
    const double mag = std::fabs(d);
    uint64_t whole = static_cast<uint64_t>(mag * 1000.0 + 0.5);  // the candidate only
    int k = 3;
    while (k > 0 && whole % 10 == 0) {
      whole /= 10;
      --k;
    }
    // k == 0: a whole candidate, which d (not whole) is not.
    if (k > 0 && static_cast<double>(whole) / kScale[k] == mag) {
      const uint64_t scale = kWhole[k];
      if (std::signbit(d)) *p++ = '-';
      p = std::to_chars(p, out + kMaxDoubleChars, whole / scale).ptr;
      *p++ = '.';
      uint64_t frac = whole % scale;
      for (int digit = k - 1; digit >= 0; --digit) {
        p[digit] = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      p += k;
      return static_cast<std::size_t>(p - out);
    }
  }

  char sci[kMaxDoubleChars];
  char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  // sci is "[-]d[.ddd]e(+|-)xx"
  const char* s = sci;
  if (*s == '-') {
    *p++ = '-';
    ++s;
  }
  char digits[20];
  int length = 0;
  while (*s != 'e') {
    if (*s != '.') digits[length++] = *s;
    ++s;
  }
  ++s;  // 'e'
  int exp = 0;
  bool neg_exp = *s == '-';
  ++s;
  for (; s < end; ++s) exp = exp * 10 + (*s - '0');
  if (neg_exp) exp = -exp;

  // The value is 0.d1d2...dn times 10^kk.
  const int kk = exp + 1;
  const int k = kk - length;  // the power of ten of the last digit
  if (k >= 0 && kk <= 16) {
    std::memcpy(p, digits, length);
    p += length;
    for (int z = 0; z < k; ++z) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else if (kk > 0 && kk <= 16) {
    std::memcpy(p, digits, kk);
    p += kk;
    *p++ = '.';
    std::memcpy(p, digits + kk, length - kk);
    p += length - kk;
  } else if (kk > -5 && kk <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int z = 0; z < -kk; ++z) *p++ = '0';
    std::memcpy(p, digits, length);
    p += length;
  } else {
    *p++ = digits[0];
    if (length > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, length - 1);
      p += length - 1;
    }
    *p++ = 'e';
    p = std::to_chars(p, out + kMaxDoubleChars, kk - 1).ptr;
  }
  return static_cast<std::size_t>(p - out);
}

std::string format_double(double d) {
  char buf[kMaxDoubleChars];
  return std::string(buf, format_double(d, buf));
}

}  // namespace quenza::json
