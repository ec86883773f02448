#include <cmath>
#include <limits>

#include <boost/json/value.hpp>

#include "model/codec.h"
#include "model/element_values.h"

namespace quenza::model {
namespace codec {
namespace {

enum TodoField : int { kItems = kOwn, kColor, kTitle, kColorSlotIndex };

constexpr json::FieldSpec kTodoFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"items", true, kItems},
    {"color", false, kColor},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    {"title", false, kTitle},
    {"colorSlotIndex", false, kColorSlotIndex},
    QUENZA_ELEMENT_TAIL_FIELDS,
};
static_assert(std::size(kTodoFields) == 17);
constexpr json::RecordSpec kTodoSpec{"struct variant Element::Todo", kTodoFields, 11,
                                     "struct variant Element::Todo with 17 elements"};

// Items have none of the shared element fields, so their codes are plain 0 to 3 rather than
// counted from kOwn.
constexpr json::FieldSpec kItemFields[] = {
    {"id", true, 0}, {"text", true, 1}, {"completed", true, 2}, {"indent", false, 3}};
constexpr json::RecordSpec kItemSpec{"struct TodoItem", kItemFields, 3,
                                     "struct TodoItem with 4 elements"};

// Any number, rounded half away from zero and clamped to int64.
std::optional<int64_t> indent_from(const Node& v) {
  switch (v.kind) {
    case Kind::Int: return v.i;
    // The number itself is not looked at: this relies on UInt standing only for integers too large
    // for int64, with the rest arriving as Int.
    case Kind::UInt: return std::numeric_limits<int64_t>::max();
    case Kind::BigInt:
    case Kind::Double: {
      // NaN would fail both range tests below and reach the cast, which is undefined for it.
      if (std::isnan(v.d)) return std::nullopt;
      double r = std::round(v.d);
      // As a double this bound is 2^63, one more than int64 holds, so equality must clamp too.
      // Infinities are caught by the two tests as well. In between, 2.5 gives 3 and -2.5 gives -3.
      if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
      if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(r);
    }
    default: return std::nullopt;
  }
}

}  // namespace

bool read(const Node& n, TodoItem& out, ReadContext& ctx) {
  return json::read_record(n, kItemSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return read_string(v, out.id, ctx);
      case 1: return read_string(v, out.text, ctx);
      case 2: return read_bool(v, out.completed, ctx);
      // An indent that is no number leaves the item without one instead of refusing it.
      default: out.indent = indent_from(v); return true;
    }
  });
}

bool read_kind(const KindInput& in, TodoElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kTodoSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kItems: return read(v, e.items, ctx);
      case kColor: return read_opt_string(v, e.color, ctx);
      case kTitle: e.title = json::lenient_string(v); return true;
      case kColorSlotIndex: e.colorSlotIndex = json::lenient_i64(v); return true;
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write(W& w, const TodoItem& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("text");
  w.string(v.text);
  w.key("completed");
  w.boolean(v.completed);
  write_opt(w, "indent", v.indent);
  w.end_object();
}

template <class W>
void write_kind(W& w, const TodoElement& e) {
  write_element_head(w, "todo", e);
  w.key("items");
  write(w, e.items);
  write_opt(w, "color", e.color);
  write_element_mirrors(w, e);
  write_opt(w, "title", e.title);
  write_opt(w, "colorSlotIndex", e.colorSlotIndex);
  write_element_tail(w, e);
}

QUENZA_CODEC_WRITERS(TodoItem);
QUENZA_KIND_WRITERS(TodoElement);

}  // namespace codec

boost::json::value todo_items_to_value(const std::vector<TodoItem>& items) {
  json::ValueBuilder b;
  codec::write(b, items);
  return b.take();
}

// Replaces an "items" member already in the object or adds one; the other members stay as they
// are.
void items_to_value_field(boost::json::object& obj, const std::vector<TodoItem>& items) {
  obj.insert_or_assign("items", todo_items_to_value(items));
}

}  // namespace quenza::model
