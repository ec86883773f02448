/*
 * Maps a link element between its JSON object and LinkElement. Reading walks the object through
 * one field table, whose codes select where each value goes; codes outside this kind's own five go
 * on to the shared element reader. Writing is a separate hand-written sequence, so a field added
 * to the table needs a matching line in write_kind.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

enum LinkField : int { kLinkType = kOwn, kTargetBoardId, kUrl, kLabel, kPreviewImageSrc };

constexpr json::FieldSpec kLinkFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"linkType", true, kLinkType},
    {"targetBoardId", false, kTargetBoardId},
    {"url", false, kUrl},
    {"label", true, kLabel},
    {"previewImageSrc", false, kPreviewImageSrc},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    QUENZA_ELEMENT_TAIL_FIELDS,
};
// The shared macros supply 13 entries and this kind 5, 13 + 5 = 18. The assert stops the build
// when either changes, because the record's text below spells out the same count.
static_assert(std::size(kLinkFields) == 18);
constexpr json::RecordSpec kLinkSpec{"struct variant Element::Link", kLinkFields, 14,
                                     "struct variant Element::Link with 18 elements"};

}  // namespace

bool read_kind(const KindInput& in, LinkElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kLinkSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kLinkType: return read_string(v, e.linkType, ctx);
      case kTargetBoardId: return read_opt_string(v, e.targetBoardId, ctx);
      case kUrl: return read_opt_string(v, e.url, ctx);
      case kLabel: return read_string(v, e.label, ctx);
      case kPreviewImageSrc: return read_opt_string(v, e.previewImageSrc, ctx);
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write_kind(W& w, const LinkElement& e) {
  // The keys go out in the table's order: head, own fields, mirrors, tail.
  write_element_head(w, "link", e);
  w.key("linkType");
  w.string(e.linkType);
  write_opt(w, "targetBoardId", e.targetBoardId);
  write_opt(w, "url", e.url);
  w.key("label");
  w.string(e.label);
  write_opt(w, "previewImageSrc", e.previewImageSrc);
  write_element_mirrors(w, e);
  write_element_tail(w, e);
}

QUENZA_KIND_WRITERS(LinkElement);

}  // namespace quenza::model::codec
