/*
 * Reads and writes column elements. read_kind runs keyed and positional input through one field
 * table and passes the shared fields on to read_common_field. write_kind emits its own keys
 * between the shared head and the mirror and tail keys, in the table's order.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

// Codes run from 100 to 103, clear of the shared codes 0 to 12, so the default case in read_kind
// gets shared fields only.
enum ColumnField : int { kTitle = kOwn, kChildren, kPadding, kTitleFontSize };

constexpr json::FieldSpec kColumnFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"title", true, kTitle},
    {"children", true, kChildren},
    {"padding", true, kPadding},
    {"titleFontSize", true, kTitleFontSize},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    QUENZA_ELEMENT_TAIL_FIELDS,
};
// 9 head, 4 own, 2 mirror and 2 tail fields; the count in the spec's last text has to change along
// with this one.
static_assert(std::size(kColumnFields) == 17);
constexpr json::RecordSpec kColumnSpec{"struct variant Element::Column", kColumnFields, 13,
                                       "struct variant Element::Column with 17 elements"};

}  // namespace

bool read_kind(const KindInput& in, ColumnElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kColumnSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kTitle: return read_string(v, e.title, ctx);
      case kChildren: return read_string_list(v, e.children, ctx);
      case kPadding: return read_f64(v, e.padding, ctx);
      case kTitleFontSize: return read_f64(v, e.titleFontSize, ctx);
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write_kind(W& w, const ColumnElement& e) {
  write_element_head(w, "column", e);
  w.key("title");
  w.string(e.title);
  w.key("children");
  write_strings(w, e.children);
  w.key("padding");
  w.number(e.padding);
  w.key("titleFontSize");
  w.number(e.titleFontSize);
  write_element_mirrors(w, e);
  write_element_tail(w, e);
}

QUENZA_KIND_WRITERS(ColumnElement);

}  // namespace quenza::model::codec
