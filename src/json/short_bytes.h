// The few bytes at the end of a key or string as one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quenza::json::detail {

// The n < 8 bytes at p in the low bytes of a word (in memory order on a
// little-endian machine), the others zero, read in pieces of four, two and
// one: a copy of a variable length is a call, and most keys and many
// strings of a board are shorter than a word.
inline uint64_t load_short(const char* p, std::size_t n) {
  uint64_t w = 0;
  std::size_t at = 0;
  if (n & 4) {
    uint32_t piece;
    std::memcpy(&piece, p, 4);
    w = piece;
    at = 4;
  }
  if (n & 2) {
    uint16_t piece;
    std::memcpy(&piece, p + at, 2);
    w |= uint64_t{piece} << (8 * at);
    at += 2;
  }
  if (n & 1) w |= uint64_t{static_cast<unsigned char>(p[at])} << (8 * at);
  return w;
}

}  // namespace quenza::json::detail
