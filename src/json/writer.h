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

std::string to_compact_text(const boost::json::value& v);
std::string to_pretty_text(const boost::json::value& v);

}  // namespace quenza::json
