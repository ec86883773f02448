/*
 * Trims white space from both ends of UTF-8 text by decoding one code point at a time, first
 * forward from the start, then backward from the end. The result is a view into the caller's text,
 * so it must not outlive that text.
 */
#include "window_shape/white_space.h"

#include <cstdint>

namespace quenza::window_shape {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length in bytes.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { len = 1; return b; }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // Keeps the payload bits of the lead byte. For 0xE3 0x80 0x80, len is 3, the mask is 0x0F and c
  // starts as 3; two shifts by six make it 0x3000, which is white space.
  char32_t c = b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// The start of the code point that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 1;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  // For text that is all white space, begin has already reached the end, so the result is empty.
  while (end > begin) {
    const std::size_t start = start_before(text, end);
    std::size_t len = 1;
    if (!is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quenza::window_shape
