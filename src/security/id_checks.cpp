/*
 * Turns down ids, file names, image names, time stamps and board names that break their rules,
 * with a message saying why. The validators run their tests in sequence and return at the first
 * failure, so when a text breaks several rules the order decides which message comes back. Ids go
 * through a hand-written character loop, the other fixed formats through the shared RE2 patterns,
 * and board names, being free text, through a small UTF-8 decoder that looks for something other
 * than white space.
 */
#include <string>

#include "core/rfc3339.h"
#include "security/patterns.h"
#include "security/security.h"

namespace quenza::security {
namespace {

bool full_match(const re2::RE2& re, std::string_view text) {
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The patterns admit only ASCII, so by the time this rule runs the Unicode
// letter-or-digit test comes down to the ASCII one.
bool has_alnum(std::string_view text) {
  for (char c : text)
    if (is_ascii_alnum(c)) return true;
  return false;
}

// Decodes one UTF-8 scalar at `i` (advancing it); malformed bytes count as
// one non-space unit each.
char32_t decode_at(std::string_view s, std::size_t& i) {
  // i must be below s.size(). The lead byte's top bits give the length: for 0xC2 0xA0 they are
  // 110, so len is 2, the lead keeps 0x02, and (0x02 << 6) | 0x20 yields 0xA0, the no-break space.
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // The length test comes before the continuation bytes are read, so a sequence cut off by the end
  // of the text is not read past it. i still moves by one, which keeps the loop in
  // only_white_space finite, and 0xFFFD is not in is_white_space's list.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// True for empty text as well, which is how validate_board_name refuses an empty name without a
// test of its own.
bool only_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size())
    if (!is_white_space(decode_at(s, i))) return false;
  return true;
}

std::string cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

}  // namespace

// ^[a-zA-Z0-9_-]+$ by hand: every element id of every save is checked, and
// a regex match costs several times this loop.
bool matches_identifier_pattern(std::string_view text) {
  // The loop below finds nothing wrong in empty text, so the "at least one" of the pattern's +
  // needs this line.
  if (text.empty()) return false;
  for (char c : text)
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  return true;
}
bool is_colour(std::string_view text) { return full_match(patterns::colour(), text); }
bool matches_image_name_pattern(std::string_view text) {
  return full_match(patterns::image_name(), text);
}

Result<void> validate_id(std::string_view id, std::string_view kind) {
  if (id.empty()) return fail(cat(kind, " ID cannot be empty"));
  if (id.size() > kMaxIdLength)
    return fail(cat(kind, " ID exceeds maximum length of ", std::to_string(kMaxIdLength)) +
                " characters");
  // The pattern would refuse a NUL too; testing for it first gives it a message of its own.
  if (has_nul(id)) return fail(cat("Invalid ", kind, " ID: null bytes not allowed"));
  if (!matches_identifier_pattern(id)) return fail(cat("Invalid ", kind, " ID format"));
  // The pattern lets "---" and "_" through; this line stops them.
  if (!has_alnum(id)) return fail(cat(kind, " ID must contain at least one alphanumeric character"));
  return ok();
}

Result<void> validate_user_id(std::string_view id) {
  if (id.empty()) return fail("User ID cannot be empty");
  if (id.size() > kMaxIdLength)
    return fail("User ID exceeds maximum length of " + std::to_string(kMaxIdLength) +
                " characters");
  if (has_nul(id)) return fail("User ID cannot contain null bytes");
  if (!matches_identifier_pattern(id)) return fail("User ID contains invalid characters");
  if (!has_alnum(id)) return fail("User ID must contain at least one alphanumeric character");
  return ok();
}

Result<void> validate_filename(std::string_view name) {
  if (name.empty()) return fail("Filename cannot be empty");
  if (name.size() > kMaxFilenameLength)
    return fail("Filename exceeds maximum length of " + std::to_string(kMaxFilenameLength) +
                " characters");
  if (has_nul(name)) return fail("Invalid filename: null bytes not allowed");
  if (!full_match(patterns::filename(), name))
    return fail(
        "Invalid filename format: only alphanumeric characters, dots, hyphens, and underscores "
        "are allowed");
  // The pattern allows dots, so "." and ".." get as far as this line and are refused here because
  // they hold no letter or digit.
  if (!has_alnum(name)) return fail("Filename must contain at least one alphanumeric character");
  return ok();
}

Result<void> validate_image_path(std::string_view name) {
  if (name.empty()) return fail("Image path cannot be empty");
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return fail("Invalid image path: path separators not allowed");
  if (has_nul(name)) return fail("Invalid image path: null bytes not allowed");
  if (!matches_image_name_pattern(name)) return fail("Invalid image path format");
  // Only the part before the dot counts: in "--.png" the extension would satisfy the rule, but the
  // stem "--" does not. The pattern has already made sure that there is exactly one dot.
  if (!has_alnum(name.substr(0, name.find('.'))))
    return fail("Image path must contain at least one alphanumeric character");
  return ok();
}

// Checks the shape only: "2024-02-30T10:00:00Z" passes here, and it takes validate_date_time to
// refuse the day.
Result<void> validate_timestamp(std::string_view ts) {
  if (ts.empty()) return fail("Timestamp cannot be empty");
  if (ts.size() > kMaxTimestampLength) return fail("Timestamp exceeds maximum allowed length");
  if (has_nul(ts)) return fail("Invalid timestamp: null bytes not allowed");
  if (!full_match(patterns::timestamp(), ts))
    return fail("Invalid timestamp format: expected ISO 8601 / RFC 3339");
  return ok();
}

Result<void> validate_date_time(std::string_view ts) {
  TRY(validate_timestamp(ts));
  // The pattern admits any digits and any day; the one RFC 3339 reader knows
  // the calendar.
  if (!core::read_rfc3339(ts)) return fail("Invalid timestamp: not a real date and time");
  return ok();
}

Result<void> validate_board_name(std::string_view name) {
  if (has_nul(name)) return fail("Board name cannot contain null bytes");
  if (only_white_space(name)) return fail("Board name must be at least 1 character(s)");
  if (name.size() > kMaxBoardNameLength)
    return fail("Board name exceeds maximum length of " + std::to_string(kMaxBoardNameLength) +
                " characters");
  if (name.find('<') != std::string_view::npos || name.find('>') != std::string_view::npos)
    return fail("Board name cannot contain < or > characters");
  return ok();
}

}  // namespace quenza::security
