/*
 * Turns parsed nodes into typed C++ values and builds the error text when a node doesn't fit. A
 * reader checks the node's kind, then its range where the type has one, and writes its output only
 * once both pass. On failure it returns what the context returns, which is false, so the message
 * is set first and the path steps are added as the callers return. The text is put together only
 * when error() is called.
 */
#include "json/read.h"

#include <cmath>
#include <limits>

#include "json/number_format.h"

namespace quenza::json {
namespace {

// Values quoted in errors are cut, so that a 16 MiB data URL does not end up
// in a log line.
constexpr std::size_t kQuoteLimit = 80;

std::string quote_cut(std::string_view s) {
  if (s.size() <= kQuoteLimit) return std::string(s);
  // s[cut] is the first byte left out, so while it continues a UTF-8 character the cut moves back
  // to that character's start. With a three-byte character at bytes 79 to 81, the cut goes from 80
  // to 79 and the whole character is dropped.
  std::size_t cut = kQuoteLimit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

}  // namespace

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Int: return "integer `" + std::to_string(n.i) + "`";
    case Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
    // A BigInt keeps only its double, so its digits can't be quoted and it shows as floating
    // point.
    case Kind::BigInt:
    case Kind::Double:
      if (!std::isfinite(n.d)) return "floating point `" + std::to_string(n.d) + "`";
      return "floating point `" + format_double(n.d) + "`";
    case Kind::String: return "string \"" + quote_cut(n.string()) + "\"";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// Clearing the path keeps steps of an earlier failure in the same context out of this one's
// position.
bool ReadContext::fail(std::string message) {
  message_ = std::move(message);
  path_.clear();
  return false;
}

bool ReadContext::invalid_type(const Node& got, std::string_view expected) {
  return fail("invalid type: " + describe(got) + ", expected " + std::string(expected));
}

bool ReadContext::invalid_value(const Node& got, std::string_view expected) {
  return fail("invalid value: " + describe(got) + ", expected " + std::string(expected));
}

bool ReadContext::missing_field(std::string_view key) {
  return fail("missing field `" + std::string(key) + "`");
}

bool ReadContext::duplicate_field(std::string_view key) {
  return fail("duplicate field `" + std::string(key) + "`");
}

bool ReadContext::unknown_variant(std::string_view got, std::span<const std::string_view> expected) {
  std::string m = "unknown variant `" + quote_cut(got) + "`, expected ";
  if (expected.size() == 1) {
    m += "`" + std::string(expected[0]) + "`";
  } else {
    m += "one of ";
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (k) m += ", ";
      m += "`" + std::string(expected[k]) + "`";
    }
  }
  return fail(std::move(m));
}

bool ReadContext::invalid_length(std::size_t got, std::string_view expected) {
  return fail("invalid length " + std::to_string(got) + ", expected " + std::string(expected));
}

bool ReadContext::at_key(std::string_view key) {
  path_.push_back("." + quote_cut(key));
  return false;
}

bool ReadContext::at_index(std::size_t index) {
  path_.push_back("[" + std::to_string(index) + "]");
  return false;
}

// Steps were pushed from the innermost out, so they are joined in reverse: ".zIndex", "[3]",
// ".elements" gives " at elements[3].zIndex". Only the outermost step loses its dot; an index
// there keeps its bracket.
Error ReadContext::error() const {
  std::string m = message_;
  if (!path_.empty()) {
    m += " at ";
    bool first = true;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      m += first && (*it)[0] == '.' ? it->substr(1) : *it;
      first = false;
    }
  }
  return Error(std::move(m));
}

bool read_string(const Node& n, std::string& out, ReadContext& ctx) {
  if (n.kind != Kind::String) return ctx.invalid_type(n, "a string");
  out.assign(n.str, n.size);
  return true;
}

bool read_f64(const Node& n, double& out, ReadContext& ctx) {
  if (!n.is_number()) return ctx.invalid_type(n, "f64");
  // This test takes every kind but Int and UInt to hold a double, so the number check must come
  // first.
  if (!is_finite_number(n)) return ctx.invalid_value(n, "a finite f64");
  out = n.number();
  return true;
}

bool read_i32(const Node& n, int32_t& out, ReadContext& ctx) {
  switch (n.kind) {
    case Kind::Int:
      if (n.i < std::numeric_limits<int32_t>::min() || n.i > std::numeric_limits<int32_t>::max())
        return ctx.invalid_value(n, "i32");
      out = static_cast<int32_t>(n.i);
      return true;
    // An integer too large for the type is a wrong value, while 2.0 is a Double and so a wrong
    // type, though it is whole.
    case Kind::UInt:
    case Kind::BigInt:
      return ctx.invalid_value(n, "i32");
    default:
      return ctx.invalid_type(n, "i32");
  }
}

bool read_i64(const Node& n, int64_t& out, ReadContext& ctx) {
  switch (n.kind) {
    case Kind::Int:
      out = n.i;
      return true;
    // Refused by kind alone: the parser yields UInt only above the int64 maximum, but a small UInt
    // built in code fails too.
    case Kind::UInt:
    case Kind::BigInt:
      return ctx.invalid_value(n, "i64");
    default:
      return ctx.invalid_type(n, "i64");
  }
}

bool read_bool(const Node& n, bool& out, ReadContext& ctx) {
  if (n.kind != Kind::Bool) return ctx.invalid_type(n, "a boolean");
  out = n.boolean;
  return true;
}

// Null clears what `out` held before, while a wrong kind leaves it as it was.
bool read_opt_string(const Node& n, std::optional<std::string>& out, ReadContext& ctx) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Kind::String) return ctx.invalid_type(n, "a string");
  out.emplace(n.str, n.size);
  return true;
}

bool read_opt_f64(const Node& n, std::optional<double>& out, ReadContext& ctx) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  if (!n.is_number()) return ctx.invalid_type(n, "f64");
  if (!is_finite_number(n)) return ctx.invalid_value(n, "a finite f64");
  out = n.number();
  return true;
}

bool read_opt_bool(const Node& n, std::optional<bool>& out, ReadContext& ctx) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Kind::Bool) return ctx.invalid_type(n, "a boolean");
  out = n.boolean;
  return true;
}

// On failure `out` keeps the items read so far plus an empty string for the bad one, and the path
// gains its index, such as "[2]" for the third.
bool read_string_list(const Node& n, std::vector<std::string>& out, ReadContext& ctx) {
  return read_list(n, out, ctx, [](const Node& item, std::string& s, ReadContext& c) {
    return read_string(item, s, c);
  });
}

}  // namespace quenza::json
