/*
 * Stateless byte scans: one counts newlines up to an offset, the other steps from lead byte to
 * lead byte and stops at the first malformed sequence.
 */
#include "json/text_position.h"

#include <algorithm>

namespace quenza::json {

std::string describe_position(std::string_view text, std::size_t offset) {
  // An offset past the end, npos included, means just after the last byte.
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

std::size_t find_invalid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t k = 0;
  while (k < n) {
    unsigned char c = s[k];
    if (c < 0x80) {
      ++k;
      continue;
    }
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      // Below 0x90 the code point would fit in three bytes.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return k;
    }
    // Must precede the reads of s[k + 1] and beyond; a cut-off sequence is reported at its lead
    // byte.
    if (k + len > n) return k;
    if (s[k + 1] < lo || s[k + 1] > hi) return k;
    for (std::size_t j = 2; j < len; ++j)
      if ((s[k + j] & 0xC0) != 0x80) return k;
    k += len;
  }
  return std::string_view::npos;
}

}  // namespace quenza::json
