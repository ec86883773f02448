/*
 * Converts between bytes and Base64 text through a 24-bit group, which is four six-bit symbols on
 * one side and three bytes on the other. Decoding checks each symbol while shifting it into the
 * group and returns at the first fault, so a caller gets all the bytes or an error, never a part.
 * Encoding has no error result and fills a short tail with "=".
 */
#include "core/base64.h"

#include <string>

namespace quenza {

namespace {

// "=" gives -1 like any other character outside the alphabet, so the decoder must deal with
// padding before it asks here.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return fail("Invalid input length");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    // Only the last group may be padded: "TQ==" gives 2, "TWE=" gives 1.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      int v = 0;
      if (k >= 4 - pad) {
        if (c != '=') return fail("Invalid padding");
      } else {
        v = base64_value(c);
        if (v < 0) return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i + k) + ".");
      }
      // Padding shifts in zeros, so the bytes sit at the same bits in every group. "TQ==" becomes
      // 0x4D0000 and yields 0x4D; "TR==" becomes 0x4D1000 and is refused below.
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // Bits left over by padding must be zero, or two texts would decode to
    // the same bytes.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0))
      return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 3 - pad])) +
                  ", offset " + std::to_string(i + 3 - pad) + ".");
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the step through unsigned char, a byte such as 0xFF could be sign-extended and spill
  // ones into its neighbours' bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    // One byte left over needs two symbols, two bytes need three: 0x4D alone becomes "TQ==".
    std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace quenza
