/*
 * Maps a note element between its JSON object and NoteElement through a field table for reading
 * and a fixed key sequence for writing. Title, content and colour pass on the result of their
 * string readers, while the slot index and the roadmap reference accept whatever they are given. A
 * reference of the wrong form is therefore dropped on reading and is gone from the next write.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

enum NoteField : int { kTitle = kOwn, kContent, kColor, kColorSlotIndex, kRoadmapRef };

// The slot index and roadmap reference stand after the mirrors, unlike the three fields before
// them; write_kind keeps the same order.
constexpr json::FieldSpec kNoteFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"title", true, kTitle},
    {"content", true, kContent},
    {"color", false, kColor},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    {"colorSlotIndex", false, kColorSlotIndex},
    {"roadmapRef", false, kRoadmapRef},
    QUENZA_ELEMENT_TAIL_FIELDS,
};
static_assert(std::size(kNoteFields) == 18);
constexpr json::RecordSpec kNoteSpec{"struct variant Element::Note", kNoteFields, 12,
                                     "struct variant Element::Note with 18 elements"};

// "RM-" and 3 to 6 ASCII digits; anything else reads as no reference.
std::optional<std::string> roadmap_ref(const Node& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.string();
  // Three prefix characters and 3 to 6 digits make 6 to 9 in all: "RM-123" passes, "RM-12" (5) and
  // "RM-1234567" (10) do not.
  if (s.size() < 6 || s.size() > 9 || s.substr(0, 3) != "RM-") return std::nullopt;
  for (char c : s.substr(3))
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(s);
}

}  // namespace

bool read_kind(const KindInput& in, NoteElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kNoteSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kTitle: return read_string(v, e.title, ctx);
      case kContent: return read_string(v, e.content, ctx);
      case kColor: return read_opt_string(v, e.color, ctx);
      case kColorSlotIndex: e.colorSlotIndex = json::lenient_i64(v); return true;
      // Returning true for a malformed reference keeps the note readable; only the reference is
      // lost.
      case kRoadmapRef: e.roadmapRef = roadmap_ref(v); return true;
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write_kind(W& w, const NoteElement& e) {
  write_element_head(w, "note", e);
  w.key("title");
  w.string(e.title);
  w.key("content");
  w.string(e.content);
  write_opt(w, "color", e.color);
  write_element_mirrors(w, e);
  write_opt(w, "colorSlotIndex", e.colorSlotIndex);
  write_opt(w, "roadmapRef", e.roadmapRef);
  write_element_tail(w, e);
}

QUENZA_KIND_WRITERS(NoteElement);

}  // namespace quenza::model::codec
