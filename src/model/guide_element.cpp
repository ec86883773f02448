// Guides read their own keys leniently: storage and the cloud sync normalise
// them afterwards, so a wrong kind of value never fails a board.
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

// Own codes start at kOwn because they share one switch with the common codes; an overlap would
// send a common field into a guide's case.
enum GuideField : int { kGuideKind = kOwn, kEnabledLines, kLineColor, kLineWidth };

constexpr json::FieldSpec kGuideFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"guideKind", false, kGuideKind},
    {"enabledLines", false, kEnabledLines},
    {"lineColor", false, kLineColor},
    {"lineWidth", false, kLineWidth},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    QUENZA_ELEMENT_TAIL_FIELDS,
};
// Four own fields plus thirteen from the three macros. The count also stands in the text of
// kGuideSpec, so a new field changes both.
static_assert(std::size(kGuideFields) == 17);
constexpr json::RecordSpec kGuideSpec{"struct variant Element::Guide", kGuideFields, 9,
                                      "struct variant Element::Guide with 17 elements"};

std::string string_or_empty(const Node& v) {
  return v.is_string() ? std::string(v.string()) : std::string();
}

// A value that is not an array gives an empty list, and items that are not strings are dropped
// with the rest kept in order: ["a", 3, "b"] gives "a", "b".
std::vector<std::string> string_items(const Node& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const Node& item : v.array())
    if (item.is_string()) out.emplace_back(item.string());
  return out;
}

}  // namespace

bool read_kind(const KindInput& in, GuideElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kGuideSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kGuideKind: e.guideKind = string_or_empty(v); return true;
      case kEnabledLines: e.enabledLines = string_items(v); return true;
      case kLineColor: e.lineColor = string_or_empty(v); return true;
      case kLineWidth: e.lineWidth = json::lenient_f64(v); return true;
      // Only the common fields can refuse a value here. read_common_field accepts a code it does
      // not know, so an own field added to the table without a case above would be dropped
      // silently.
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

// Keys go out in the order of kGuideFields; keep the two in step, since a tree comparison through
// this same template takes another key order as a difference.
template <class W>
void write_kind(W& w, const GuideElement& e) {
  write_element_head(w, "guide", e);
  w.key("guideKind");
  w.string(e.guideKind);
  w.key("enabledLines");
  write_strings(w, e.enabledLines);
  w.key("lineColor");
  w.string(e.lineColor);
  write_opt(w, "lineWidth", e.lineWidth);
  write_element_mirrors(w, e);
  write_element_tail(w, e);
}

QUENZA_KIND_WRITERS(GuideElement);

}  // namespace quenza::model::codec
