/*
 * Fills "{}" pairs from left to right in one pass over the pattern, and writes floating-point
 * numbers as text.
 */
#include "logging/format.h"

#include <cmath>

namespace quenza::format_detail {

std::string format_texts(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // With the single argument "x", "a{}b{}" becomes "axb{}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // to_chars writes the shortest text that reads back as the same double, which fits well within
  // 64 bytes.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace quenza::format_detail
