// Writers of JSON text and of boost values, with one interface so that a
// record's write function serves all three forms (compact, pretty, value).
//
// Text rules: strings in UTF-8 with only the quotation mark, the backslash and
// control characters escaped (\n \r \t \b \f by name, the others as \u00xx);
// floats by format_double, non-finite ones as null. Pretty layout: each key or
// item on a line of its own, two spaces per level, ": " after keys, [] and {}
// when empty, no line feed at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace quenza::json {

class Writer {
 public:
  explicit Writer(bool pretty = false, std::size_t reserve = 256);
  // Writes into the memory of `buffer` (whose content is dropped): a large
  // buffer handed on from an earlier text of about the same size spares
  // faulting in and clearing megabytes of fresh pages.
  Writer(bool pretty, std::size_t reserve, std::string buffer);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  // A key given as a literal, as the record writers give nearly all of
  // theirs: its text is known when compiled, so in compact form a short one
  // that needs no escape is copied as it stands, in one reservation with its
  // comma, quotes and colon. Anything else takes the road above; either way
  // the key is the text up to its first NUL, as a string_view of it reads.
  template <std::size_t N>
  void key(const char (&k)[N]) {
    const std::string_view name(k);
    if constexpr (N <= 33) {
      if (!pretty_ && plain_literal(name)) {
        char* const start = room(N + 3);
        char* p = start;
        if (need_comma_) *p++ = ',';
        *p++ = '"';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '"';
        *p++ = ':';
        len_ += static_cast<std::size_t>(p - start);
        after_key_ = true;
        return;
      }
    }
    key(name);
  }
  void string(std::string_view s);
  void number(double d);
  void integer(int64_t v);
  void uinteger(uint64_t v);
  void boolean(bool b);
  void null();
  // A generic value, its object keys in byte order at every level.
  void value(const boost::json::value& v);
  // A value given as its text, which must be in this writer's form (compact
  // or pretty, and at this depth); written as it is.
  void raw_value(std::string_view text);

  // Bytes written so far.
  std::size_t size() const { return len_; }
  bool pretty() const { return pretty_; }
  // Writes what goes before the next value (a comma, in pretty form a line
  // break) and gives where the next value's own text will start.
  std::size_t value_start() {
    before_value();
    after_key_ = true;  // the next value then writes no separator of its own
    return len_;
  }

  std::string take() {
    out_.resize(len_);
    len_ = 0;
    return std::move(out_);
  }
  std::string_view text() const { return {out_.data(), len_}; }

 private:
  void before_value();
  void newline();
  // Room for n more bytes; the buffer is written through raw pointers and
  // cut to its length only when taken.
  char* room(std::size_t n) {
    if (out_.size() - len_ < n) grow(n);
    return out_.data() + len_;
  }
  void grow(std::size_t n);
  void put(char c) { *room(1) = c, ++len_; }
  void raw(std::string_view s);
  void quoted(std::string_view s);
  // No byte of s needs an escape; for a literal, folded when compiled.
  static constexpr bool plain_literal(std::string_view s) {
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }

  std::string out_;
  std::size_t len_ = 0;
  bool pretty_;
  bool need_comma_ = false;
  bool after_key_ = false;
  int depth_ = 0;
};

// Builds a boost::json::value through the Writer interface.
class ValueBuilder {
 public:
  void begin_object();
  void end_object() { close(); }
  void begin_array();
  void end_array() { close(); }
  void key(std::string_view k) { key_.assign(k.data(), k.size()); }
  void string(std::string_view s) { put(boost::json::string(s)); }
  void number(double d);
  void integer(int64_t v) { put(v); }
  void uinteger(uint64_t v) { put(v); }
  void boolean(bool b) { put(b); }
  void null() { put(nullptr); }
  void value(const boost::json::value& v) { put(v); }

  boost::json::value take() { return std::move(root_); }

 private:
  void put(boost::json::value v);
  boost::json::value* open(boost::json::value v);
  void close() { stack_.pop_back(); }

  boost::json::value root_;
  std::vector<boost::json::value*> stack_;
  std::string key_;
};

namespace detail {
// The bytes of an 8-byte word that are below 0x20, a quotation mark or a
// backslash (the bytes the writer escapes), as the high bit of each: exact
// up to the lowest set bit, which marks the first such byte of the word in
// memory order on a little-endian machine; bits above it may be set by the
// borrow of the subtraction. Zero exactly when no byte needs an escape.
inline uint64_t escape_bits(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](uint64_t x) { return (x - ones) & ~x & highs; };
  return ((w - ones * 0x20) & ~w & highs) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'));
}
inline bool needs_escape(uint64_t w) { return escape_bits(w) != 0; }
}  // namespace detail

// Takes the calls of a Writer(false) and, instead of writing, compares what
// it would write with `text`, so that a text can be told to be exactly the
// compact form of a record or tree without writing that form out. After the
// first difference the calls do nothing.
class CompactMatcher {
 public:
  explicit CompactMatcher(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k) {
    if (need_comma_) expect(',');
    quoted(k);
    expect(':');
    after_key_ = true;
  }
  void string(std::string_view s) {
    before_value();
    quoted(s);
    need_comma_ = true;
  }
  // The same for a key or string that a parse of this very text hands on as
  // the text's own bytes, which it does only for one that holds no escape:
  // such a string needs none, so it matches when it stands at the cursor.
  void key_in_text(std::string_view k) {
    // In one test: the comma, the quotes and the colon around it.
    const char* q = p_ + (need_comma_ ? 1 : 0);
    const char* const after = k.data() + k.size();
    if (k.data() == q + 1 && after + 1 < end_ && (!need_comma_ || *p_ == ',') && *q == '"' && after[0] == '"' &&
        after[1] == ':') {
      p_ = after + 2;
      after_key_ = true;
      return;
    }
    key(k);
  }
  void string_in_text(std::string_view s) {
    before_value();
    quoted_in_text(s);
    need_comma_ = true;
  }
  void number(double d);
  void integer(int64_t v);
  void uinteger(uint64_t v);
  // The same, given the literal a parse of this very text read them from.
  // An integer literal is in the writer's form unless it is "-0" (JSON has
  // no leading zeros and no plus sign).
  void integer_in_text(int64_t v, std::string_view literal) {
    before_value();
    if (literal.data() == p_ && !(v == 0 && literal[0] == '-')) {
      p_ += literal.size();
      need_comma_ = true;
      return;
    }
    after_key_ = true;  // the separator is matched already
    integer(v);
  }
  // `literal` is the text `d` was read from.
  void number_in_text(double d, std::string_view literal);
  void boolean(bool b) { literal(b ? std::string_view("true") : std::string_view("false")); }
  void null() { literal("null"); }

  // For a large text matched in parts at once: the matcher of a run of an
  // array's items, `text` holding them and the commas between them; and the
  // passing over of such a run, found in form by its own matcher, here where
  // it stands in the text.
  static CompactMatcher items(std::string_view text) {
    CompactMatcher m(text);
    m.depth_ = 1;
    return m;
  }
  void matched_in_text(std::string_view run) {
    if (run.data() == p_ && run.size() <= static_cast<std::size_t>(end_ - p_)) p_ += run.size();
    else fail();
  }

  // No difference so far.
  bool ok() const { return ok_; }
  // The calls so far wrote exactly the whole text.
  bool matched() const { return ok_ && p_ == end_; }

 private:
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (depth_ > 0 && need_comma_) expect(',');
  }
  void open(char c) {
    before_value();
    expect(c);
    ++depth_;
    need_comma_ = false;
  }
  void close(char c) {
    --depth_;
    expect(c);
    need_comma_ = true;
  }
  void literal(std::string_view s) {
    before_value();
    expect(s);
    need_comma_ = true;
  }
  void expect(char c) {
    if (p_ != end_ && *p_ == c) ++p_;
    else fail();
  }
  void expect(std::string_view s) {
    if (static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0)
      p_ += s.size();
    else
      fail();
  }
  // From here on nothing matches: no text is left to compare with.
  void fail() {
    ok_ = false;
    end_ = p_;
  }
  void quoted(std::string_view s) {
    // A string whose bytes are the text's own at this very place (a parse
    // of the text hands those on) and which needs no escape is the
    // common case: nothing to compare.
    const std::size_t n = s.size();
    if (s.data() == p_ + 1 && static_cast<std::size_t>(end_ - p_) >= n + 2 && *p_ == '"' && p_[n + 1] == '"' &&
        escape_free(s)) {
      p_ += n + 2;
      return;
    }
    quoted_slowly(s);
  }
  void quoted_in_text(std::string_view s) {
    if (s.data() == p_ + 1 && static_cast<std::size_t>(end_ - p_) >= s.size() + 2 && *p_ == '"' &&
        p_[s.size() + 1] == '"')
      p_ += s.size() + 2;
    else
      quoted(s);
  }
  static bool escape_free(std::string_view s) {
    const char* in = s.data();
    const char* const end = in + s.size();
    for (; end - in >= 8; in += 8) {
      uint64_t w;
      std::memcpy(&w, in, 8);
      if (detail::needs_escape(w)) return false;
    }
    for (; in < end; ++in) {
      const unsigned char c = static_cast<unsigned char>(*in);
      if (c < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }
  void quoted_slowly(std::string_view s);

  const char* p_;
  const char* end_;
  bool ok_ = true;
  bool need_comma_ = false;
  bool after_key_ = false;
  int depth_ = 0;
};

std::string to_compact_text(const boost::json::value& v);
std::string to_pretty_text(const boost::json::value& v);

}  // namespace quenza::json
