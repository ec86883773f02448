// The element union: its tag `type` may stand anywhere in the object, so the
// tag is found first and the whole object then goes to the kind's reader,
// which skips `type` as a key it does not know.
#include <array>

#include "model/codec.h"

namespace quenza::model::codec {
namespace {

constexpr std::string_view kElementEnum = "internally tagged enum Element";

template <std::size_t I = 0>
bool read_variant(std::size_t index, const KindInput& in, Element& out, ReadContext& ctx) {
  if constexpr (I < std::variant_size_v<ElementData>) {
    if (index == I) return read_kind(in, out.data.emplace<I>(), ctx);
    return read_variant<I + 1>(index, in, out, ctx);
  } else {
    return false;
  }
}

// The same into a new element at the back of a list, its kind built there
// at once: an element made first and then given its kind builds the first
// kind's record (an image, 400 bytes of fields) only to destroy it again.
template <std::size_t I = 0>
bool read_variant_back(std::size_t index, const KindInput& in, std::vector<Element>& list, ReadContext& ctx) {
  if constexpr (I < std::variant_size_v<ElementData>) {
    if (index == I) return read_kind(in, std::get<I>(list.emplace_back(std::in_place_index<I>).data), ctx);
    return read_variant_back<I + 1>(index, in, list, ctx);
  } else {
    return false;
  }
}

// The variant index of a tag value, or a failure.
bool find_variant(const Node& tag, std::size_t& index, ReadContext& ctx) {
  if (!tag.is_string()) return ctx.invalid_type(tag, "variant identifier");
  std::string_view s = tag.string();
  for (std::size_t k = 0; k < std::size(kElementTypes); ++k) {
    if (kElementTypes[k] == s) {
      index = k;
      return true;
    }
  }
  return ctx.unknown_variant(s, kElementTypes);
}

}  // namespace

bool read_common_field(int code, const Node& v, ElementCommon& e, ReadContext& ctx) {
  switch (code) {
    case kId: return read_string(v, e.id, ctx);
    case kX: return read_f64(v, e.x, ctx);
    case kY: return read_f64(v, e.y, ctx);
    case kWidth: return read_f64(v, e.width, ctx);
    case kHeight: return read_f64(v, e.height, ctx);
    case kRotation: return read_f64(v, e.rotation, ctx);
    case kZIndex: return read_i32(v, e.zIndex, ctx);
    case kLocked: return read_opt_bool(v, e.locked, ctx);
    case kOpacity: return read_opt_f64(v, e.opacity, ctx);
    case kMirroredX: e.mirroredX = json::lenient_bool(v); return true;
    case kMirroredY: e.mirroredY = json::lenient_bool(v); return true;
    case kSyncVersion: return read_i32(v, e.syncVersion, ctx);
    case kSynced: return read_bool(v, e.synced, ctx);
    default: return true;
  }
}

namespace {

// The kind an element's tag names, and the rest of the element for the
// kind's reader.
bool read_tag(const Node& n, std::size_t& index, KindInput& in, ReadContext& ctx) {
  if (n.kind == Kind::Object) {
    const Node* tag = nullptr;
    for (const Member& m : n.object()) {
      if (m.key != "type") continue;
      if (tag) return ctx.duplicate_field("type");
      tag = &m.value;
      if (!find_variant(*tag, index, ctx)) return ctx.at_key("type");
    }
    if (!tag) return ctx.missing_field("type");
    in = KindInput{n.object(), {}, false};
    return true;
  }
  if (n.kind == Kind::Array) {
    auto items = n.array();
    if (items.empty()) return ctx.missing_field("type");
    if (!find_variant(items[0], index, ctx)) return ctx.at_index(0);
    in = KindInput{{}, items.subspan(1), true};
    return true;
  }
  return ctx.invalid_type(n, kElementEnum);
}

}  // namespace

bool read(const Node& n, Element& out, ReadContext& ctx) {
  std::size_t index = 0;
  KindInput in;
  if (!read_tag(n, index, in, ctx)) return false;
  return read_variant(index, in, out, ctx);
}

bool read_back(const Node& n, std::vector<Element>& list, ReadContext& ctx) {
  std::size_t index = 0;
  KindInput in;
  if (!read_tag(n, index, in, ctx)) {
    list.emplace_back();  // the list holds the element that failed, as read() leaves it
    return false;
  }
  return read_variant_back(index, in, list, ctx);
}

template <class W>
void write(W& w, const Element& v) {
  std::visit([&](const auto& kind) { write_kind(w, kind); }, v.data);
}

QUENZA_CODEC_WRITERS(Element);

}  // namespace quenza::model::codec
