// A JSON tree for rewriting files that may hold what this program does not
// understand. Numbers keep the literal they were written as (1e400, 1e-400
// and a 30-digit integer come back as written, where a 64-bit float would
// turn them into null, 0.0 or a rounded value), and objects keep every
// member in text order, repeated keys included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quenza::json {

struct LosslessValue {
  enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };
  using Member = std::pair<std::string, LosslessValue>;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a number's literal, or a string's decoded UTF-8 text
  std::vector<LosslessValue> items;
  std::vector<Member> members;

  static LosslessValue string_value(std::string s);
  static LosslessValue bool_value(bool b);
  static LosslessValue number_literal(std::string literal);

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_bool() const { return kind == Kind::Bool; }

  // Members by key. Of a repeated key, the last one is the one that counts,
  // as for every reader of these files.
  const LosslessValue* find(std::string_view key) const;
  LosslessValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Drops every member of the key.
  void erase(std::string_view key);
  // Appends a member (objects only).
  void append(std::string key, LosslessValue value);
};

// The whole text as one value; only white space may follow it. Refused:
// malformed JSON, control characters in strings, escapes that leave a lone
// surrogate, and nesting deeper than max_depth.
Result<LosslessValue> parse_lossless(std::string_view text, std::size_t max_depth = 128);

// Pretty text (two spaces per level, ": " after keys, no final line feed),
// with the members of every object in ascending byte order of their keys
// (repeated keys stay, in their order) and numbers as their literals.
std::string to_sorted_pretty_text(const LosslessValue& v);

// Compact text in text order for the typed readers, which hold numbers as
// 64-bit floats: a literal beyond a float's range is written as null.
std::string to_reader_text(const LosslessValue& v);

}  // namespace quenza::json
