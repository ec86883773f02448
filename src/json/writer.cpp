#include "json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/number_format.h"
#include "json/short_bytes.h"

namespace quenza::json {
namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

// The reserve is capacity only: its pages are not touched until written, so
// a generous hint for a large board costs nothing where it is not used.
Writer::Writer(bool pretty, std::size_t reserve) : pretty_(pretty) { out_.reserve(reserve); }

Writer::Writer(bool pretty, std::size_t reserve, std::string buffer) : out_(std::move(buffer)), pretty_(pretty) {
  out_.clear();
  out_.reserve(reserve);
}

// The length grows in steps (doubling while small, then 16 KiB at a time),
// so that only the bytes about to be written, and one step more, are ever
// cleared; the string doubles its capacity when it must move.
void Writer::grow(std::size_t n) {
  constexpr std::size_t kStep = 16 * 1024;
  out_.resize(len_ + n + std::min(kStep, len_ + 256));
}

void Writer::raw(std::string_view s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  len_ += s.size();
}

void Writer::newline() {
  const std::size_t indent = static_cast<std::size_t>(depth_) * 2;
  char* p = room(indent + 1);
  *p = '\n';
  std::memset(p + 1, ' ', indent);
  len_ += indent + 1;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (need_comma_) put(',');
  if (pretty_) newline();
}

void Writer::begin_object() {
  before_value();
  put('{');
  ++depth_;
  need_comma_ = false;
}

void Writer::end_object() {
  --depth_;
  if (pretty_ && need_comma_) newline();
  put('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  before_value();
  put('[');
  ++depth_;
  need_comma_ = false;
}

void Writer::end_array() {
  --depth_;
  if (pretty_ && need_comma_) newline();
  put(']');
  need_comma_ = true;
}

namespace {

using detail::escape_bits;
using detail::needs_escape;

// Writes the escape of the byte c at p and gives the end.
char* escape_byte(char* p, unsigned char c) {
  const char e = kEscape[c];
  if (e == 'u') {
    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy(p, "\\u00", 4);
    p[4] = hex[c >> 4];
    p[5] = hex[c & 0xF];
    return p + 6;
  }
  p[0] = '\\';
  p[1] = e;
  return p + 2;
}

// Escapes [in, end) into p, which has room for 6 bytes per input byte and 2
// more (the last bytes are written as a whole word). Most
// strings need no escape at all: the clean run up to the next byte that
// needs one is found eight bytes at a time (the last few bytes in a word
// filled up with clean ones) and copied as it is.
char* escape_into(char* p, const char* in, const char* end) {
  if constexpr (std::endian::native != std::endian::little) {
    // The word's first marked byte is found by its lowest bit only on a
    // little-endian machine; elsewhere, one byte at a time.
    while (in < end) {
      const unsigned char c = static_cast<unsigned char>(*in++);
      if (kEscape[c]) p = escape_byte(p, c);
      else *p++ = static_cast<char>(c);
    }
    return p;
  }
  while (in < end) {
    uint64_t bits;
    if (end - in >= 8) {
      uint64_t w;
      std::memcpy(&w, in, 8);
      // The whole word is copied either way; the room allows it.
      std::memcpy(p, in, 8);
      bits = escape_bits(w);
      if (!bits) {
        p += 8;
        in += 8;
        continue;
      }
    } else {
      // The last 1 to 7 bytes in the low bytes of a word of clean ones
      // ("aaaaaaaa"), and the whole word written.
      const auto n = static_cast<std::size_t>(end - in);
      const uint64_t w = detail::load_short(in, n) | (0x6161616161616161ull << (8 * n));  // n < 8
      std::memcpy(p, &w, 8);
      bits = escape_bits(w);
      if (!bits) return p + n;
    }
    const auto clean = static_cast<std::size_t>(std::countr_zero(bits) / 8);
    p += clean;
    in += clean;
    p = escape_byte(p, static_cast<unsigned char>(*in++));
  }
  return p;
}

}  // namespace

void Writer::quoted(std::string_view s) {
  // In slices, so that a long text (an inline picture) does not ask for six
  // times its size at once; a short one, nearly every string, with its
  // quotes in one reservation.
  constexpr std::size_t kSlice = 4096;
  if (s.size() <= kSlice) {
    char* const start = room(s.size() * 6 + 4);
    char* p = start;
    *p++ = '"';
    p = escape_into(p, s.data(), s.data() + s.size());
    *p++ = '"';
    len_ += static_cast<std::size_t>(p - start);
    return;
  }
  put('"');
  const char* in = s.data();
  const char* const end = in + s.size();
  while (in < end) {
    const std::size_t n = std::min<std::size_t>(kSlice, static_cast<std::size_t>(end - in));
    char* p = room(n * 6 + 2);
    len_ += static_cast<std::size_t>(escape_into(p, in, in + n) - p);
    in += n;
  }
  put('"');
}

void Writer::key(std::string_view k) {
  if (pretty_) {
    if (need_comma_) put(',');
    newline();
    quoted(k);
    raw(": ");
  } else if (k.size() <= 64) {
    // Keys are short: one reservation for the comma, the quotes and the colon.
    char* p = room(k.size() * 6 + 6);
    char* const start = p;
    if (need_comma_) *p++ = ',';
    *p++ = '"';
    p = escape_into(p, k.data(), k.data() + k.size());
    *p++ = '"';
    *p++ = ':';
    len_ += static_cast<std::size_t>(p - start);
  } else {
    if (need_comma_) put(',');
    quoted(k);
    put(':');
  }
  after_key_ = true;
}

void Writer::raw_value(std::string_view text) {
  before_value();
  raw(text);
  need_comma_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  quoted(s);
  need_comma_ = true;
}

void Writer::number(double d) {
  before_value();
  if (std::isfinite(d)) {
    len_ += format_double(d, room(kMaxDoubleChars));
  } else {
    raw("null");
  }
  need_comma_ = true;
}

void Writer::integer(int64_t v) {
  before_value();
  char* p = room(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
  need_comma_ = true;
}

void Writer::uinteger(uint64_t v) {
  before_value();
  char* p = room(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
  need_comma_ = true;
}

void Writer::boolean(bool b) {
  before_value();
  raw(b ? "true" : "false");
  need_comma_ = true;
}

void Writer::null() {
  before_value();
  raw("null");
  need_comma_ = true;
}

void Writer::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: null(); break;
    case boost::json::kind::bool_: boolean(v.get_bool()); break;
    case boost::json::kind::int64: integer(v.get_int64()); break;
    case boost::json::kind::uint64: uinteger(v.get_uint64()); break;
    case boost::json::kind::double_: number(v.get_double()); break;
    case boost::json::kind::string: string(v.get_string()); break;
    case boost::json::kind::array:
      begin_array();
      for (const auto& item : v.get_array()) value(item);
      end_array();
      break;
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->key()) < std::string_view(b->key());
      });
      begin_object();
      for (const auto* kv : members) {
        key(kv->key());
        value(kv->value());
      }
      end_object();
      break;
    }
  }
}

// The escapes of escape_into, compared where it would write them.
void CompactMatcher::quoted_slowly(std::string_view s) {
  expect('"');
  const char* in = s.data();
  const char* const end = in + s.size();
  while (ok_ && in < end) {
    if (end - in >= 8 && end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, in, 8);
      if (!needs_escape(w)) {
        if (std::memcmp(p_, in, 8) != 0) fail();
        else p_ += 8;
        in += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(*in++);
    const char e = kEscape[c];
    if (!e) {
      expect(static_cast<char>(c));
    } else if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      expect(std::string_view(esc, 6));
    } else {
      const char esc[2] = {'\\', e};
      expect(std::string_view(esc, 2));
    }
  }
  expect('"');
}

void CompactMatcher::number(double d) {
  before_value();
  if (!ok_) return;
  if (std::isfinite(d)) {
    char buf[kMaxDoubleChars];
    expect(std::string_view(buf, format_double(d, buf)));
  } else {
    expect("null");
  }
  need_comma_ = true;
}

void CompactMatcher::number_in_text(double d, std::string_view literal) {
  before_value();
  if (!ok_) return;
  if (literal.data() != p_) return fail();
  // A whole number below 1e15 is written as its integer and ".0"; a literal
  // of that value that ends in ".0" is an integer literal (no leading zeros
  // in JSON) and ".0", so it is that form, the sign of a zero included.
  const std::size_t size = literal.size();
  if (d > -1e15 && d < 1e15 && size >= 3 && literal[size - 2] == '.' && literal[size - 1] == '0' &&
      static_cast<double>(static_cast<int64_t>(d)) == d) {
    p_ += size;
    need_comma_ = true;
    return;
  }
  char buf[kMaxDoubleChars];
  const std::size_t n = std::isfinite(d) ? format_double(d, buf) : 0;
  if (n && literal.data() == p_ && literal.size() == n) {
    bool same = true;
    for (std::size_t k = 0; k < n; ++k) same &= buf[k] == literal[k];
    if (same) {
      p_ += n;
      need_comma_ = true;
      return;
    }
  }
  fail();
}

void CompactMatcher::integer(int64_t v) {
  before_value();
  char buf[24];
  expect(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + 24, v).ptr - buf)));
  need_comma_ = true;
}

void CompactMatcher::uinteger(uint64_t v) {
  before_value();
  char buf[24];
  expect(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + 24, v).ptr - buf)));
  need_comma_ = true;
}

void ValueBuilder::put(boost::json::value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return;
  }
  boost::json::value& top = *stack_.back();
  if (top.is_array()) top.get_array().push_back(std::move(v));
  else top.get_object().insert_or_assign(key_, std::move(v));
}

boost::json::value* ValueBuilder::open(boost::json::value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  boost::json::value& top = *stack_.back();
  if (top.is_array()) return &top.get_array().emplace_back(std::move(v));
  return &top.get_object().insert_or_assign(key_, std::move(v)).first->value();
}

void ValueBuilder::begin_object() { stack_.push_back(open(boost::json::object())); }
void ValueBuilder::begin_array() { stack_.push_back(open(boost::json::array())); }

void ValueBuilder::number(double d) {
  if (std::isfinite(d)) put(d);
  else put(nullptr);
}

std::string to_compact_text(const boost::json::value& v) {
  Writer w(false);
  w.value(v);
  return w.take();
}

std::string to_pretty_text(const boost::json::value& v) {
  Writer w(true);
  w.value(v);
  return w.take();
}

}  // namespace quenza::json
