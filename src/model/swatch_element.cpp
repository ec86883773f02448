/*
 * Maps a swatch element between its JSON object and SwatchElement, using a field table to read and
 * a fixed key sequence to write. The colour passes on its string reader's result, whereas the
 * title is read leniently and cannot refuse the element.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

// These codes are private to this source: kColor is kOwn here but kOwn + 2 for a note, so they
// mean nothing outside their own table and switch.
enum SwatchField : int { kColor = kOwn, kTitle };

constexpr json::FieldSpec kSwatchFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"color", true, kColor},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    {"title", false, kTitle},
    QUENZA_ELEMENT_TAIL_FIELDS,
};
static_assert(std::size(kSwatchFields) == 15);
constexpr json::RecordSpec kSwatchSpec{"struct variant Element::Swatch", kSwatchFields, 10,
                                       "struct variant Element::Swatch with 15 elements"};

}  // namespace

bool read_kind(const KindInput& in, SwatchElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kSwatchSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kColor: return read_string(v, e.color, ctx);
      case kTitle: e.title = json::lenient_string(v); return true;
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write_kind(W& w, const SwatchElement& e) {
  write_element_head(w, "swatch", e);
  w.key("color");
  w.string(e.color);
  write_element_mirrors(w, e);
  write_opt(w, "title", e.title);
  write_element_tail(w, e);
}

QUENZA_KIND_WRITERS(SwatchElement);

}  // namespace quenza::model::codec
