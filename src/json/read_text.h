// Reading whole texts into records: the strict parse, then the typed reader,
// with the reader's message (and path) as the error.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/parse.h"
#include "json/read.h"

namespace quenza::json {

// A record that must be an object (the positional form is not accepted);
// anything else is an invalid-type error naming desc.name.
template <class F>
bool read_object(const Node& n, const RecordSpec& desc, ReadContext& ctx, F&& on_field) {
  if (!n.is_object()) return ctx.invalid_type(n, desc.name);
  return read_members(n.object(), desc, ctx, on_field);
}

// One value: read_value(const Node&, T&, ReadContext&) -> bool.
template <class T, class F>
Result<T> read_text(std::string_view text, F&& read_value) {
  auto doc = parse_strict(text);
  if (!doc) return std::move(doc).error();
  ReadContext ctx;
  T out;
  if (!read_value(doc->root(), out, ctx)) return ctx.error();
  return out;
}

// A JSON array, item by item: read_item(const Node&, T&, ReadContext&) -> bool.
template <class T, class F>
Result<std::vector<T>> read_list_text(std::string_view text, F&& read_item) {
  auto doc = parse_strict(text);
  if (!doc) return std::move(doc).error();
  ReadContext ctx;
  std::vector<T> out;
  if (!read_list(doc->root(), out, ctx, read_item)) return ctx.error();
  return out;
}

}  // namespace quenza::json
