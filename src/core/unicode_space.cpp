#include "core/unicode_space.h"

#include <optional>
#include <utility>

namespace quenza::core {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at `at` and its length; nothing for a byte
// that starts none.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > s.size()) return std::nullopt;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return std::pair{c, n};
}

// Where the code point that ends just before `end` starts.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    auto c = decode_at(s, 0);
    if (!c || !is_white_space(c->first)) break;
    s.remove_prefix(c->second);
  }
  while (!s.empty()) {
    std::size_t at = start_before(s, s.size());
    auto c = decode_at(s, at);
    if (!c || at + c->second != s.size() || !is_white_space(c->first)) break;
    s.remove_suffix(c->second);
  }
  return s;
}

}  // namespace quenza::core
