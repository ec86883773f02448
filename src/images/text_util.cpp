/*
 * Helpers for looking at byte strings as UTF-8 text. One decoder underlies validation, lossy
 * conversion and the measuring of white space, so they agree on what a valid character is. The
 * trimming functions are built on that measurement and return views into the caller's buffer,
 * which must outlive them.
 */
#include "images/text_util.h"

namespace quenza::images::detail {

namespace {

// Decodes one UTF-8 sequence at `i`; answers its length, or 0 when invalid.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t* out) {
  // The cast matters where char is signed: a byte such as 0xE2 would be negative and pass for
  // ASCII in the test below.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the following bytes are read, so a sequence cut off by the end of the text is
  // invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // min rejects characters spelled longer than needed: C0 AF decodes to 0x2F, below 0x80.
  // Surrogates and values beyond 0x10FFFF are refused as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return n;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_at(text, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a cut-off E2 82 at the end yields two replacement
      // characters.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// 0 covers empty text, an invalid sequence and any other character, and it is what stops the
// trimming loops. The ideographic space E3 80 80 gives 3.
std::size_t white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  char32_t cp;
  std::size_t n = sequence_at(text, 0, &cp);
  return n != 0 && is_white_space(cp) ? n : 0;
}

std::string_view trim_start_unicode(std::string_view text) {
  while (std::size_t n = white_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_unicode(std::string_view text) {
  text = trim_start_unicode(text);
  // Walk back to the start of the last character each time.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    // Only a character that fills the whole tail is removed: for a tail of C2 A0 both lengths are
    // 2. A stray continuation byte measures 0 and ends the trim.
    if (white_space_length(text.substr(start)) == text.size() - start) {
      text.remove_suffix(text.size() - start);
    } else {
      break;
    }
  }
  return text;
}

// Bytes outside A to Z stay as they are, so the length and multi-byte characters are preserved.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quenza::images::detail
