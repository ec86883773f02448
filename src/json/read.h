// Typed reading from a tree, with the error messages every record shares:
//   missing field `name`
//   duplicate field `x`
//   invalid type: floating point `2.0`, expected i32
//   invalid value: integer `2147483648`, expected i32
//   unknown variant `Swatch`, expected one of `image`, `note`, ...
//   invalid length 2, expected struct CropRect with 4 elements
// each followed by where it happened, as in " at elements[3].zIndex".
//
// Readers return false on failure, having recorded the error in the context;
// the path is added while the failure travels back up, so the success path
// pays nothing for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/node.h"
#include "json/short_bytes.h"

namespace quenza::json {

class ReadContext {
 public:
  bool invalid_type(const Node& got, std::string_view expected);
  bool invalid_value(const Node& got, std::string_view expected);
  bool missing_field(std::string_view key);
  bool duplicate_field(std::string_view key);
  bool unknown_variant(std::string_view got, std::span<const std::string_view> expected);
  bool invalid_length(std::size_t got, std::string_view expected);
  bool fail(std::string message);

  // Called on the way back up from a failure.
  bool at_key(std::string_view key);
  bool at_index(std::size_t index);

  Error error() const;

 private:
  std::string message_;
  std::vector<std::string> path_;  // innermost first
};

// How a value shows in an error: `integer \`5\``, `string "a"`, `null`, ...
std::string describe(const Node& n);

// Strict conversions. Optional forms read JSON null as absent.
bool read_string(const Node& n, std::string& out, ReadContext& ctx);
bool read_f64(const Node& n, double& out, ReadContext& ctx);
bool read_i32(const Node& n, int32_t& out, ReadContext& ctx);
bool read_i64(const Node& n, int64_t& out, ReadContext& ctx);
bool read_bool(const Node& n, bool& out, ReadContext& ctx);
bool read_opt_string(const Node& n, std::optional<std::string>& out, ReadContext& ctx);
bool read_opt_f64(const Node& n, std::optional<double>& out, ReadContext& ctx);
bool read_opt_bool(const Node& n, std::optional<bool>& out, ReadContext& ctx);
bool read_string_list(const Node& n, std::vector<std::string>& out, ReadContext& ctx);

// Text never yields a non-finite number (the parser refuses 1e400), but a
// value built in code can hold one; no record takes it.
inline bool is_finite_number(const Node& n) {
  return n.kind == Kind::Int || n.kind == Kind::UInt || (n.d - n.d) == 0;
}

// Lenient conversions: a value of another kind is absent, never an error.
inline std::optional<bool> lenient_bool(const Node& n) {
  if (n.kind == Kind::Bool) return n.boolean;
  return std::nullopt;
}
inline std::optional<std::string> lenient_string(const Node& n) {
  if (n.kind == Kind::String) return std::string(n.str, n.size);
  return std::nullopt;
}
inline std::optional<double> lenient_f64(const Node& n) {
  if (n.is_number() && is_finite_number(n)) return n.number();
  return std::nullopt;
}
// Only an integer literal within int64.
inline std::optional<int64_t> lenient_i64(const Node& n) {
  if (n.kind == Kind::Int) return n.i;
  return std::nullopt;
}

// The fields of a record, in declaration order.
struct FieldSpec {
  std::string_view key;
  bool required = false;
  int code = 0;              // what the record's reader switches on
  std::string_view alt = {}; // a second accepted spelling (snake_case rows)
};

struct RecordSpec {
  std::string_view name;                // "struct Board": expected kind in errors
  std::span<const FieldSpec> fields;    // at most 64
  std::size_t min_items;                // items the positional form must hold
  std::string_view length_expected;     // "struct Board with 14 elements"
};

// Walks the members of an object: unknown keys are skipped, a known key seen
// twice fails naming it (its first spelling), each known value goes to
// on_field(const FieldSpec&, const Node&) -> bool, and afterwards the first
// missing required field in declaration order fails.
template <class F>
bool read_members(std::span<const Member> members, const RecordSpec& desc, ReadContext& ctx,
                  F&& on_field);
// The positional form: items are the fields in declaration order.
template <class F>
bool read_items(std::span<const Node> items, const RecordSpec& desc, ReadContext& ctx,
                F&& on_field);
// An object by its keys, an array positionally, anything else an invalid-type
// error naming desc.name.
template <class F>
bool read_record(const Node& n, const RecordSpec& desc, ReadContext& ctx, F&& on_field) {
  if (n.kind == Kind::Object) return read_members(n.object(), desc, ctx, on_field);
  if (n.kind == Kind::Array) return read_items(n.array(), desc, ctx, on_field);
  return ctx.invalid_type(n, desc.name);
}

// A JSON array read item by item into a vector: `append_item(item, out,
// ctx)` reads one item into a new last element of `out` (on a failure it
// leaves there the item that failed, as far as it got).
template <class T, class F>
bool read_list_appending(const Node& n, std::vector<T>& out, ReadContext& ctx, F&& append_item) {
  if (n.kind != Kind::Array) return ctx.invalid_type(n, "a sequence");
  out.clear();
  out.reserve(n.size);
  std::size_t k = 0;
  for (const Node& item : n.array()) {
    if (!append_item(item, out, ctx)) return ctx.at_index(k);
    ++k;
  }
  return true;
}

// The same, `read_item(item, slot, ctx)` reading into a default-made slot.
template <class T, class F>
bool read_list(const Node& n, std::vector<T>& out, ReadContext& ctx, F&& read_item) {
  return read_list_appending(n, out, ctx, [&](const Node& item, std::vector<T>& list, ReadContext& c) {
    return read_item(item, list.emplace_back(), c);
  });
}

// ---- implementation of the templates

namespace detail {
// Keys are short; comparing them inline beats a call to memcmp. A key of
// eight bytes or more is compared a word at a time, its last word read where
// it ends (overlapping the one before); a shorter one as one word.
inline bool same_key(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    uint64_t x, y;
    for (std::size_t k = 0; k + 8 < n; k += 8) {
      std::memcpy(&x, p + k, 8);
      std::memcpy(&y, q + k, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, p + n - 8, 8);
    std::memcpy(&y, q + n - 8, 8);
    return x == y;
  }
  return load_short(p, n) == load_short(q, n);
}

inline int find_field(std::string_view key, const RecordSpec& desc, int hint) {
  const int count = static_cast<int>(desc.fields.size());
  for (int step = 0; step < count; ++step) {
    int k = hint + step;
    if (k >= count) k -= count;
    const FieldSpec& f = desc.fields[k];
    if (same_key(f.key, key) || (!f.alt.empty() && same_key(f.alt, key))) return k;
  }
  return -1;
}
}  // namespace detail

template <class F>
bool read_members(std::span<const Member> members, const RecordSpec& desc, ReadContext& ctx,
                  F&& on_field) {
  uint64_t seen = 0;
  int hint = 0;
  for (const Member& m : members) {
    int k = detail::find_field(m.key, desc, hint);
    if (k < 0) continue;
    const FieldSpec& f = desc.fields[k];
    const uint64_t bit = uint64_t{1} << k;
    if (seen & bit) return ctx.duplicate_field(f.key);
    seen |= bit;
    if (!on_field(f, m.value)) return ctx.at_key(m.key);
    hint = k + 1;
  }
  for (std::size_t k = 0; k < desc.fields.size(); ++k)
    if (desc.fields[k].required && !(seen & (uint64_t{1} << k)))
      return ctx.missing_field(desc.fields[k].key);
  return true;
}

template <class F>
bool read_items(std::span<const Node> items, const RecordSpec& desc, ReadContext& ctx,
                F&& on_field) {
  if (items.size() < desc.min_items || items.size() > desc.fields.size())
    return ctx.invalid_length(items.size(), desc.length_expected);
  for (std::size_t k = 0; k < items.size(); ++k)
    if (!on_field(desc.fields[k], items[k])) return ctx.at_index(k);
  return true;
}

}  // namespace quenza::json
