/*
 * Makes and checks sort keys, each an integer part followed by an optional fraction, so that plain
 * byte order is also numeric order. The head letter fixes the length of the integer part, and all
 * digits are base 62. sort_key_between is the core: it validates its bounds, then steps the
 * integer part up or down where it can and lengthens the fraction through midpoint_digits where it
 * can't. generate_n_sort_keys calls it repeatedly, while initial_sort_keys only counts up integer
 * parts. Failures come back as SortKeyError values.
 */
#include "board_order/sort_keys.h"

#include <algorithm>
#include <cstdio>

namespace quenza::board_order {
namespace {

// The digits stand in ascending byte order, which is what lets a byte comparison of two keys agree
// with their numeric order.
constexpr std::string_view kDigits =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The lowest integer part there is: head A announces 27 characters, so 26 zeros follow it.
const std::string kSmallestIntegerPart = "A" + std::string(26, '0');

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The length of the integer part that a head letter announces.
std::size_t integer_part_length(char head) {
  // Lowercase heads grow longer going up (a has 2 characters, b 3, z 27) and uppercase heads grow
  // longer going down (Z has 2, Y 3, A 27). Every uppercase head sorts below every lowercase one,
  // so the uppercase range works like negative numbers.
  if (is_lower(head)) return static_cast<std::size_t>(head - 'a') + 2;
  return static_cast<std::size_t>('Z' - head) + 2;
}

// Only for keys that passed is_valid_sort_key.
std::pair<std::string_view, std::string_view> split_key(std::string_view key) {
  std::size_t len = integer_part_length(key[0]);
  return {key.substr(0, len), key.substr(len)};
}

SortKeyError error(SortKeyCode code, std::string message) { return {code, std::move(message)}; }

std::string optional_debug(OptKey k) { return k ? "Some(" + quoted_key(*k) + ")" : "None"; }

}  // namespace

std::string_view code_name(SortKeyCode code) {
  switch (code) {
    case SortKeyCode::bound_invalid_lower: return "bound_invalid_lower";
    case SortKeyCode::bound_invalid_upper: return "bound_invalid_upper";
    case SortKeyCode::bounds_unordered: return "bounds_unordered";
    case SortKeyCode::no_room_below: return "no_room_below";
    case SortKeyCode::no_room_above: return "no_room_above";
    case SortKeyCode::key_too_long: return "key_too_long";
    case SortKeyCode::count_invalid: return "count_invalid";
    case SortKeyCode::viewer_blank: return "viewer_blank";
    case SortKeyCode::remote_key_invalid: return "remote_key_invalid";
  }
  return "unknown";
}

std::string SortKeyError::display() const {
  return std::string(code_name(code)) + ": " + message;
}

std::optional<int> sort_key_digit_value(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'Z') return b - 'A' + 10;
  if (b >= 'a' && b <= 'z') return b - 'a' + 36;
  return std::nullopt;
}

std::string quoted_key(std::string_view key) {
  std::string out = "\"";
  // The unsigned type matters: as signed char, bytes from 0x80 up could be negative and would be
  // escaped as control characters instead of passing through unchanged.
  for (unsigned char c : key) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

bool is_valid_sort_key(std::string_view key) {
  if (key.empty() || key.size() > MAX_SORT_KEY_LENGTH) return false;
  if (!is_lower(key[0]) && !is_upper(key[0])) return false;
  std::size_t len = integer_part_length(key[0]);
  if (key.size() < len) return false;
  for (std::size_t i = 1; i < key.size(); ++i)
    if (!sort_key_digit_value(static_cast<unsigned char>(key[i]))) return false;
  // A fraction may not end in 0, because no key fits between a1 and a10, for example.
  if (key.size() > len) return key.back() != '0';
  // The bare smallest integer part is refused because no key could ever go below it; with a
  // fraction after it, it is allowed.
  return key != kSmallestIntegerPart;
}

std::optional<SortKeyError> validate_sort_key_bounds(OptKey lower, OptKey upper) {
  if (lower && !is_valid_sort_key(*lower))
    return error(SortKeyCode::bound_invalid_lower,
                 "invalid sort key for the lower bound: " + quoted_key(*lower));
  if (upper && !is_valid_sort_key(*upper))
    return error(SortKeyCode::bound_invalid_upper,
                 "invalid sort key for the upper bound: " + quoted_key(*upper));
  if (lower && upper && *lower >= *upper)
    return error(SortKeyCode::bounds_unordered, std::string(*lower) + " >= " + std::string(*upper));
  return std::nullopt;
}

// Adds one to the integer part, carrying from the right: a9 becomes aA. If every digit wraps, the
// head moves on and the length follows it, so az becomes b00, Yzz becomes Z0 and Zz becomes a0.
// Returns none when the part under head z is full. The input must be a well-formed integer part,
// since its digits are looked up unchecked.
std::optional<std::string> increment_integer_part(std::string_view ip) {
  const char head = ip[0];
  std::string digits(ip.substr(1));
  bool carry = true;
  for (std::size_t i = digits.size(); i-- > 0 && carry;) {
    if (digits[i] == 'z') {
      digits[i] = '0';
    } else {
      digits[i] = kDigits[*sort_key_digit_value(static_cast<unsigned char>(digits[i])) + 1];
      carry = false;
    }
  }
  if (!carry) return std::string(1, head) + digits;
  if (head == 'Z') return std::string("a0");
  if (head == 'z') return std::nullopt;
  if (is_lower(head)) return std::string(1, static_cast<char>(head + 1)) + digits + "0";
  digits.pop_back();
  return std::string(1, static_cast<char>(head + 1)) + digits;
}

// The mirror of increment_integer_part, borrowing from the right: b00 becomes az, a0 becomes Zz
// and Z0 becomes Yzz. Returns none below the smallest part under head A.
std::optional<std::string> decrement_integer_part(std::string_view ip) {
  const char head = ip[0];
  std::string digits(ip.substr(1));
  bool borrow = true;
  for (std::size_t i = digits.size(); i-- > 0 && borrow;) {
    if (digits[i] == '0') {
      digits[i] = 'z';
    } else {
      digits[i] = kDigits[*sort_key_digit_value(static_cast<unsigned char>(digits[i])) - 1];
      borrow = false;
    }
  }
  if (!borrow) return std::string(1, head) + digits;
  if (head == 'A') return std::nullopt;
  if (head == 'a') return std::string("Zz");
  if (is_upper(head)) return std::string(1, static_cast<char>(head - 1)) + digits + "z";
  digits.pop_back();
  return std::string(1, static_cast<char>(head - 1)) + digits;
}

// Finds a digit string strictly between the fractions a and b, where an empty a means zero and a
// missing b means no limit. The result never ends in 0, provided b does not, so it can serve as a
// fraction as it stands.
std::string midpoint_digits(std::string_view a, std::optional<std::string_view> b) {
  // An exhausted upper limit no longer limits (only reachable with bounds
  // that were not ordered, which callers have refused already).
  if (b && b->empty()) b.reset();
  if (b) {
    std::size_t n = 0;
    while (n < b->size()) {
      // Digits missing from a read as 0, so a shared prefix is found even when a is shorter:
      // between an empty a and 01 the prefix is 0 and the result 00V.
      char ca = n < a.size() ? a[n] : '0';
      if (ca != (*b)[n]) break;
      ++n;
    }
    if (n > 0) {
      std::string_view rest_a = n < a.size() ? a.substr(n) : std::string_view{};
      return std::string(b->substr(0, n)) + midpoint_digits(rest_a, b->substr(n));
    }
  }
  int da = a.empty() ? 0 : *sort_key_digit_value(static_cast<unsigned char>(a[0]));
  // With no limit, 62 stands one past the highest digit. An empty a then gives (0 + 62 + 1) / 2 =
  // 31, which is V.
  int db = b ? *sort_key_digit_value(static_cast<unsigned char>((*b)[0])) : 62;
  if (db - da > 1) return std::string(1, kDigits[(da + db + 1) / 2]);
  // The first digits are neighbours, but b goes on after its own, so that digit alone fits:
  // between 1 and 25 the answer is 2.
  if (b && b->size() > 1) return std::string(1, (*b)[0]);
  // No digit fits here, so a's digit is kept and the search goes on above the rest of a. The limit
  // can be dropped because the kept digit is already below it: between 1 and 2 this gives 1V.
  return std::string(1, kDigits[da]) + midpoint_digits(a.empty() ? a : a.substr(1), std::nullopt);
}

SortKeyResult<std::string> sort_key_between(OptKey lower, OptKey upper) {
  if (auto e = validate_sort_key_bounds(lower, upper)) return *e;
  std::string result;
  if (!lower && !upper) {
    result = "a0";
  } else if (!lower) {
    auto [ip, frac] = split_key(*upper);
    if (ip == kSmallestIntegerPart) {
      result = std::string(ip) + midpoint_digits("", frac);
    } else if (!frac.empty()) {
      // Dropping the fraction is enough to go lower: below a1V comes a1.
      result = std::string(ip);
    } else {
      auto d = decrement_integer_part(ip);
      // Reaching the smallest integer part counts as no room, since by itself it is not a valid
      // key.
      if (!d || *d == kSmallestIntegerPart)
        return error(SortKeyCode::no_room_below,
                     "cannot generate a key below " + std::string(*upper));
      result = std::move(*d);
    }
  } else if (!upper) {
    auto [ip, frac] = split_key(*lower);
    auto j = increment_integer_part(ip);
    // Appending drops the fraction, so a3V is followed by a4 and keys stay short. Only when the
    // integer part can't rise does the fraction grow instead.
    result = j ? std::move(*j) : std::string(ip) + midpoint_digits(frac, std::nullopt);
  } else {
    auto [ia, fa] = split_key(*lower);
    auto [ib, fb] = split_key(*upper);
    if (ia == ib) {
      result = std::string(ia) + midpoint_digits(fa, fb);
    } else {
      auto j = increment_integer_part(ia);
      if (!j)
        return error(SortKeyCode::no_room_above,
                     "cannot generate a key above " + std::string(*lower));
      // The next integer is used if it stays below the upper bound: a1 and a3 give a2. Between a1
      // and a2 it does not, so the lower key's fraction grows and gives a1V.
      result = *j < *upper ? std::move(*j) : std::string(ia) + midpoint_digits(fa, std::nullopt);
    }
  }
  // Placement code reacts to this particular code by rebalancing, so it must stay distinct from
  // the no-room errors.
  if (result.size() > MAX_SORT_KEY_LENGTH)
    return error(SortKeyCode::key_too_long,
                 "the key between " + optional_debug(lower) + " and " + optional_debug(upper) +
                     " is " + std::to_string(result.size()) +
                     " characters, longer than MAX_SORT_KEY_LENGTH (" +
                     std::to_string(MAX_SORT_KEY_LENGTH) + "): rebalance the folder instead");
  return result;
}

SortKeyResult<std::vector<std::string>> generate_n_sort_keys(OptKey lower, OptKey upper,
                                                             std::int64_t n) {
  using Keys = std::vector<std::string>;
  if (n < 0)
    return error(SortKeyCode::count_invalid,
                 "n must be a non-negative integer: " + std::to_string(n));
  if (n == 0) {
    // Bad bounds are reported even when no keys are wanted.
    if (auto e = validate_sort_key_bounds(lower, upper)) return *e;
    return Keys{};
  }
  if (n == 1) {
    auto k = sort_key_between(lower, upper);
    if (!k) return k.error();
    return Keys{std::move(k).value()};
  }
  Keys keys;
  keys.reserve(static_cast<std::size_t>(n));
  if (!upper) {
    auto k = sort_key_between(lower, std::nullopt);
    if (!k) return k.error();
    keys.push_back(std::move(k).value());
    while (static_cast<std::int64_t>(keys.size()) < n) {
      auto next = sort_key_between(keys.back(), std::nullopt);
      if (!next) return next.error();
      keys.push_back(std::move(next).value());
    }
    return keys;
  }
  if (!lower) {
    auto k = sort_key_between(std::nullopt, upper);
    if (!k) return k.error();
    keys.push_back(std::move(k).value());
    while (static_cast<std::int64_t>(keys.size()) < n) {
      auto next = sort_key_between(std::nullopt, keys.back());
      if (!next) return next.error();
      keys.push_back(std::move(next).value());
    }
    // The keys were made from the upper bound downwards, but callers expect them ascending.
    std::reverse(keys.begin(), keys.end());
    return keys;
  }
  auto c = sort_key_between(lower, upper);
  if (!c) return c.error();
  // Splitting around a middle key keeps keys shorter than a chain would, as the depth grows with
  // the logarithm of n. The middle key takes one of the n places: for n = 3 between a0 and a1 the
  // middle is a0V, with a0G below and a0l above.
  const std::int64_t m = n / 2;
  auto below = generate_n_sort_keys(lower, c.value(), m);
  if (!below) return below.error();
  auto above = generate_n_sort_keys(c.value(), upper, n - m - 1);
  if (!above) return above.error();
  keys = std::move(below).value();
  keys.push_back(c.value());
  for (auto& k : above.value()) keys.push_back(std::move(k));
  return keys;
}

SortKeyResult<std::vector<std::string>> initial_sort_keys(std::uint64_t n) {
  std::vector<std::string> keys;
  if (n == 0) return keys;
  // The cap keeps a huge n from reserving all its memory up front; the vector still grows past it
  // if needed.
  keys.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)));
  keys.emplace_back("a0");
  while (keys.size() < n) {
    // Counting runs through a0 to az, 62 keys of two characters, and then goes on with b00.
    auto next = increment_integer_part(keys.back());
    if (!next)
      return error(SortKeyCode::no_room_above,
                   "cannot generate " + std::to_string(n) + " initial keys");
    keys.push_back(std::move(*next));
  }
  return keys;
}

std::string truncate_for_log(std::string_view text) {
  std::size_t count = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes are skipped, so count is in characters and cut falls on the first
    // byte of the 65th, never inside a character. The loop runs on to the end because the total is
    // printed.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == 64) cut = i;
    ++count;
  }
  if (count <= 64) return std::string(text);
  return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(count) + " characters)";
}

}  // namespace quenza::board_order
