/*
 * Reads JSON text into a tree that keeps number literals and repeated keys, looks up and edits
 * members, and writes the tree back as text. The parser is recursive descent: one cursor moves
 * forward over the text, and each value is filled in place inside its parent. The first failure
 * sets a message and unwinds as false through the callers, leaving the cursor where it stopped so
 * that the position can be worked out from it. Both output forms share one recursive walk and
 * differ in layout, member order and the treatment of numbers too large for a double.
 */
#include "json/lossless.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "json/writer.h"

namespace quenza::json {

LosslessValue LosslessValue::string_value(std::string s) {
  LosslessValue v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

LosslessValue LosslessValue::bool_value(bool b) {
  LosslessValue v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

// The literal is not checked here and is later written without quotes, so the caller must pass a
// valid JSON number.
LosslessValue LosslessValue::number_literal(std::string literal) {
  LosslessValue v;
  v.kind = Kind::Number;
  v.text = std::move(literal);
  return v;
}

// Searches from the back, so {"a":1,"a":2} gives 2 for "a". The pointer refers into the member
// vector; appending or erasing members can invalidate it.
const LosslessValue* LosslessValue::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

LosslessValue* LosslessValue::find(std::string_view key) {
  // Casting const away is sound because this overload only runs on a non-const object.
  return const_cast<LosslessValue*>(static_cast<const LosslessValue&>(*this).find(key));
}

void LosslessValue::erase(std::string_view key) {
  std::erase_if(members, [&](const Member& m) { return m.first == key; });
}

// Does not look for an existing key: a repeat is added and from then on hides the earlier one from
// find. To replace a value, erase the key first or assign through find. The kind is left alone,
// and the writer skips the members of anything that is not an Object.
void LosslessValue::append(std::string key, LosslessValue value) {
  members.emplace_back(std::move(key), std::move(value));
}

namespace {

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : t_(text), max_depth_(max_depth) {}

  Result<LosslessValue> document() {
    LosslessValue v;
    if (!value(v, 0)) return fail(error());
    ws();
    if (i_ != t_.size()) {
      if (message_.empty()) message_ = "trailing characters";
      return fail(error());
    }
    return v;
  }

 private:
  // Rescans the text from the start, a cost paid only on failure. Columns count bytes, so a
  // two-byte UTF-8 character advances the column by two.
  std::string error() const {
    // Line and column of the failure, counted from 1.
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k < i_ && k < t_.size(); ++k) {
      if (t_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
  bool bad(const char* message) {
    // The first message is kept; the constant false lets callers fail in one return statement.
    if (message_.empty()) message_ = message;
    return false;
  }

  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
      ++i_;
  }

  bool value(LosslessValue& out, std::size_t depth) {
    ws();
    if (i_ >= t_.size()) return bad("EOF while parsing a value");
    switch (t_[i_]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"':
        out.kind = LosslessValue::Kind::String;
        return string(out.text);
      case 't': return literal("true", out, LosslessValue::Kind::Bool, true);
      case 'f': return literal("false", out, LosslessValue::Kind::Bool, false);
      case 'n': return literal("null", out, LosslessValue::Kind::Null, false);
      // Also takes every stray byte, which number() refuses as "expected value".
      default: return number(out);
    }
  }

  bool literal(std::string_view word, LosslessValue& out, LosslessValue::Kind kind, bool b) {
    // substr clips at the end of the text, so a cut-off "tru" simply compares unequal. What
    // follows the word is left to the caller: "truex" fails there.
    if (t_.substr(i_, word.size()) != word) return bad("expected value");
    i_ += word.size();
    out.kind = kind;
    out.boolean = b;
    return true;
  }

  bool digits() {
    std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number(LosslessValue& out) {
    const std::size_t start = i_;
    if (t_[i_] == '-') ++i_;
    if (i_ >= t_.size() || t_[i_] < '0' || t_[i_] > '9') return bad("expected value");
    // A leading zero stands alone: of "012" only "0" is taken, and the caller then refuses the
    // "12".
    if (t_[i_] == '0') {
      ++i_;
    } else {
      digits();
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (!digits()) return bad("invalid number");
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digits()) return bad("invalid number");
    }
    out.kind = LosslessValue::Kind::Number;
    out.text.assign(t_.substr(start, i_ - start));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    // The cursor never exceeds the size, so this subtraction cannot wrap.
    if (t_.size() - i_ < 4) return bad("invalid escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return bad("invalid escape");
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which the caller ensures. 0xE9
  // becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string& out) {
    ++i_;  // the opening quote
    out.clear();
    for (;;) {
      std::size_t run = i_;
      // Plain bytes are copied a run at a time. Without the cast, a UTF-8 byte such as 0xC3 would
      // be negative where char is signed and pass for a control character.
      while (i_ < t_.size() && t_[i_] != '"' && t_[i_] != '\\' &&
             static_cast<unsigned char>(t_[i_]) >= 0x20)
        ++i_;
      out.append(t_.substr(run, i_ - run));
      if (i_ >= t_.size()) return bad("EOF while parsing a string");
      const char c = t_[i_++];
      if (c == '"') return true;
      if (c != '\\') return bad("control character (\\u0000-\\u001F) found while parsing a string");
      if (i_ >= t_.size()) return bad("EOF while parsing a string");
      const char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (t_.substr(i_, 2) != "\\u") return bad("lone leading surrogate in hex escape");
            i_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return bad("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return bad("lone trailing surrogate in hex escape");
          }
          put_utf8(out, cp);
          break;
        }
        default: return bad("invalid escape");
      }
    }
  }

  bool array(LosslessValue& out, std::size_t depth) {
    // Bounds the recursion, and so the stack. The root has depth 0, so with a limit of 1 "[1]"
    // passes and "[[1]]" fails.
    if (depth + 1 > max_depth_) return bad("recursion limit exceeded");
    ++i_;
    out.kind = LosslessValue::Kind::Array;
    ws();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      out.items.emplace_back();
      // The reference stays valid during the call, since deeper levels grow only their own
      // vectors. A value must follow each comma, so "[1,]" is refused.
      if (!value(out.items.back(), depth + 1)) return false;
      ws();
      if (i_ >= t_.size()) return bad("EOF while parsing a list");
      const char c = t_[i_++];
      if (c == ']') return true;
      if (c != ',') return bad("expected `,` or `]`");
    }
  }

  bool object(LosslessValue& out, std::size_t depth) {
    if (depth + 1 > max_depth_) return bad("recursion limit exceeded");
    ++i_;
    out.kind = LosslessValue::Kind::Object;
    ws();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      ws();
      if (i_ >= t_.size()) return bad("EOF while parsing an object");
      if (t_[i_] != '"') return bad("key must be a string");
      std::string key;
      if (!string(key)) return false;
      ws();
      if (i_ >= t_.size() || t_[i_] != ':') return bad("expected `:`");
      ++i_;
      // Added without looking for an earlier member of that key, which is how repeats survive.
      out.members.emplace_back(std::move(key), LosslessValue{});
      if (!value(out.members.back().second, depth + 1)) return false;
      ws();
      if (i_ >= t_.size()) return bad("EOF while parsing an object");
      const char c = t_[i_++];
      if (c == '}') return true;
      if (c != ',') return bad("expected `,` or `}`");
    }
  }

  std::string_view t_;
  std::size_t max_depth_;
  std::size_t i_ = 0;
  std::string message_;
};

bool beyond_double(const std::string& literal) {
  errno = 0;
  const double d = std::strtod(literal.c_str(), nullptr);
  // Only overflow counts: 1e400 reads as infinity, while 1e-400 reads as zero or close to it and
  // keeps its literal.
  return std::isinf(d);
}

void write(Writer& w, const LosslessValue& v, bool sorted, bool for_reader) {
  using Kind = LosslessValue::Kind;
  switch (v.kind) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.boolean); break;
    case Kind::Number:
      if (for_reader && beyond_double(v.text))
        w.null();
      else
        w.raw_value(v.text);
      break;
    case Kind::String: w.string(v.text); break;
    case Kind::Array:
      w.begin_array();
      for (const auto& item : v.items) write(w, item, sorted, for_reader);
      w.end_array();
      break;
    case Kind::Object: {
      // Sorting pointers leaves the tree untouched and copies no members.
      std::vector<const LosslessValue::Member*> order;
      order.reserve(v.members.size());
      for (const auto& m : v.members) order.push_back(&m);
      // The sort must be stable: swapping two members of the same key would change which one is
      // last, and so which value counts.
      if (sorted)
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
      w.begin_object();
      for (const auto* m : order) {
        w.key(m->first);
        write(w, m->second, sorted, for_reader);
      }
      w.end_object();
      break;
    }
  }
}

}  // namespace

// The tree copies what it needs, so the text may go away after the call.
Result<LosslessValue> parse_lossless(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).document();
}

std::string to_sorted_pretty_text(const LosslessValue& v) {
  Writer w(true);
  write(w, v, true, false);
  return w.take();
}

std::string to_reader_text(const LosslessValue& v) {
  Writer w(false);
  // Text order is kept, so the last of a repeated key still comes last for the reader.
  write(w, v, false, true);
  return w.take();
}

}  // namespace quenza::json
