/*
 * Reads and writes connector elements with their two endpoints and optional control point, and
 * converts those parts to and from boost JSON values. An endpoint is read in two steps: its "kind"
 * tag picks the variant, then the remaining data fills that variant's fields. The record read and
 * connector_endpoint_from_value share this path and differ in whether a number may serve as the
 * tag. Output to text and to values goes through the same write templates, so an endpoint has one
 * layout in both.
 */
#include <boost/json/value.hpp>

#include "model/codec.h"
#include "model/element_values.h"

namespace quenza::model {
namespace codec {
namespace {

enum ConnectorField : int {
  kStartEndpoint = kOwn,
  kEndEndpoint,
  kLineColor,
  kLineThickness,
  kDashStyle,
  kArrowDirection,
  kLineType,
  kControlPoint,
  kLabel,
  kLabelFontSize,
};

// Of the own fields only the two endpoints are required. The order counts as well as the names:
// positional input carries no keys, so an item finds its field by its place in this table.
constexpr json::FieldSpec kConnectorFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"startEndpoint", true, kStartEndpoint},
    {"endEndpoint", true, kEndEndpoint},
    {"lineColor", false, kLineColor},
    {"lineThickness", false, kLineThickness},
    {"dashStyle", false, kDashStyle},
    {"arrowDirection", false, kArrowDirection},
    {"lineType", false, kLineType},
    {"controlPoint", false, kControlPoint},
    {"label", false, kLabel},
    {"labelFontSize", false, kLabelFontSize},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    QUENZA_ELEMENT_TAIL_FIELDS,
};
static_assert(std::size(kConnectorFields) == 23);
constexpr json::RecordSpec kConnectorSpec{"struct variant Element::Connector", kConnectorFields,
                                          19, "struct variant Element::Connector with 23 elements"};

// The position here is the variant index: 0 has to stay "attached" and 1 "free", to match the
// branches of read_endpoint_variant and the order of the alternatives in ConnectorEndpoint::data.
constexpr std::string_view kEndpointKinds[] = {"attached", "free"};

// The small codes 0 and 1 are local to each of these tables. They would clash with kId and kX, but
// the callbacks that get them never pass them to read_common_field.
constexpr json::FieldSpec kAttachedFields[] = {{"elementId", true, 0}, {"anchor", true, 1}};
constexpr json::RecordSpec kAttachedSpec{"struct variant ConnectorEndpoint::Attached",
                                         kAttachedFields, 2,
                                         "struct variant ConnectorEndpoint::Attached with 2 elements"};
constexpr json::FieldSpec kFreeFields[] = {{"x", true, 0}, {"y", true, 1}};
constexpr json::RecordSpec kFreeSpec{"struct variant ConnectorEndpoint::Free", kFreeFields, 2,
                                     "struct variant ConnectorEndpoint::Free with 2 elements"};

constexpr json::FieldSpec kControlFields[] = {{"x", true, 0}, {"y", true, 1}};
constexpr json::RecordSpec kControlSpec{"struct ControlPoint", kControlFields, 2,
                                        "struct ControlPoint with 2 elements"};

// The variant a tag selects: a name, or (except in cloud rows) its index.
bool endpoint_variant(const Node& tag, bool string_only, std::size_t& index, ReadContext& ctx) {
  if (tag.is_string()) {
    for (std::size_t k = 0; k < std::size(kEndpointKinds); ++k) {
      if (tag.string() == kEndpointKinds[k]) {
        index = k;
        return true;
      }
    }
    return ctx.unknown_variant(tag.string(), kEndpointKinds);
  }
  if (!string_only) {
    // An index of 0 or 1 is taken and 2 is reported as an invalid value, while -1 fails this test
    // and ends in the invalid type error below.
    if (tag.kind == Kind::Int && tag.i >= 0) {
      if (tag.i > 1) return ctx.invalid_value(tag, "variant index 0 <= i < 2");
      index = static_cast<std::size_t>(tag.i);
      return true;
    }
    // These two kinds are refused as out of range whatever number they hold. When only strings are
    // allowed, numbers skip this block and are reported as a wrong type instead.
    if (tag.kind == Kind::UInt || tag.kind == Kind::BigInt)
      return ctx.invalid_value(tag, "variant index 0 <= i < 2");
  }
  return ctx.invalid_type(tag, "variant identifier");
}

// Fills the variant that `index` selects. The type of `in` decides at compile time how it is read:
// a span of nodes by position, anything else as keyed members. The alternative is put in place
// before its fields are read, so after a failure `out` may hold a partly filled endpoint.
template <class Input>
bool read_endpoint_variant(std::size_t index, const Input& in, bool positional,
                           ConnectorEndpoint& out, ReadContext& ctx) {
  auto fields = [&](const json::RecordSpec& desc, auto&& on_field) {
    if constexpr (std::is_same_v<Input, std::span<const Node>>)
      return json::read_items(in, desc, ctx, on_field);
    else
      return json::read_members(in, desc, ctx, on_field);
  };
  if (index == 0) {
    auto& a = out.data.emplace<AttachedEndpoint>();
    return fields(kAttachedSpec, [&](const json::FieldSpec& f, const Node& v) {
      return read_string(v, f.code == 0 ? a.elementId : a.anchor, ctx);
    });
  }
  auto& p = out.data.emplace<FreeEndpoint>();
  return fields(kFreeSpec, [&](const json::FieldSpec& f, const Node& v) {
    return read_f64(v, f.code == 0 ? p.x : p.y, ctx);
  });
}

// Accepts an object with a "kind" member or an array whose first item is the tag; anything else is
// a type error. `string_tag_only` turns off index tags in both forms.
bool read_endpoint(const Node& n, bool string_tag_only, ConnectorEndpoint& out,
                   ReadContext& ctx) {
  std::size_t index = 0;
  if (n.is_object()) {
    const Node* tag = nullptr;
    // The tag may come after the other members, so the whole object is searched before any field
    // is read. The tag is checked as soon as it is met, so a bad first "kind" is reported ahead of
    // a repeated one.
    for (const Member& m : n.object()) {
      if (m.key != "kind") continue;
      if (tag) return ctx.duplicate_field("kind");
      tag = &m.value;
      if (!endpoint_variant(*tag, string_tag_only, index, ctx)) return ctx.at_key("kind");
    }
    if (!tag) return ctx.missing_field("kind");
    return read_endpoint_variant(index, n.object(), false, out, ctx);
  }
  if (n.is_array()) {
    auto items = n.array();
    if (items.empty()) return ctx.missing_field("kind");
    if (!endpoint_variant(items[0], string_tag_only, index, ctx)) return ctx.at_index(0);
    // The tag is cut off so that the rest lines up with the variant's table: ["free", 10, 20]
    // gives index 1 and the items 10 and 20, read as x = 10 and y = 20.
    return read_endpoint_variant(index, items.subspan(1), true, out, ctx);
  }
  return ctx.invalid_type(n, "internally tagged enum ConnectorEndpoint");
}

}  // namespace

bool read(const Node& n, ConnectorEndpoint& out, ReadContext& ctx) {
  return read_endpoint(n, false, out, ctx);
}

bool read(const Node& n, ControlPoint& out, ReadContext& ctx) {
  return json::read_record(n, kControlSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    return read_f64(v, f.code == 0 ? out.x : out.y, ctx);
  });
}

bool read_kind(const KindInput& in, ConnectorElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kConnectorSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kStartEndpoint: return read(v, e.startEndpoint, ctx);
      case kEndEndpoint: return read(v, e.endEndpoint, ctx);
      case kLineColor: return read_opt_string(v, e.lineColor, ctx);
      case kLineThickness: return read_opt_f64(v, e.lineThickness, ctx);
      case kDashStyle: return read_opt_string(v, e.dashStyle, ctx);
      case kArrowDirection: return read_opt_string(v, e.arrowDirection, ctx);
      case kLineType: return read_opt_string(v, e.lineType, ctx);
      case kControlPoint:
        // Null clears the point and counts as a successful read. For any other value the point is
        // created first and then filled, so a failed read leaves it set.
        if (v.is_null()) {
          e.controlPoint.reset();
          return true;
        }
        return read(v, e.controlPoint.emplace(), ctx);
      case kLabel: return read_opt_string(v, e.label, ctx);
      case kLabelFontSize: return read_opt_f64(v, e.labelFontSize, ctx);
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write(W& w, const ConnectorEndpoint& v) {
  w.begin_object();
  w.key("kind");
  // data has just two alternatives, so whatever is not attached has to be free. A third one would
  // make the std::get below throw.
  if (const auto* a = std::get_if<AttachedEndpoint>(&v.data)) {
    w.string("attached");
    w.key("elementId");
    w.string(a->elementId);
    w.key("anchor");
    w.string(a->anchor);
  } else {
    const auto& p = std::get<FreeEndpoint>(v.data);
    w.string("free");
    w.key("x");
    w.number(p.x);
    w.key("y");
    w.number(p.y);
  }
  w.end_object();
}

template <class W>
void write(W& w, const ControlPoint& v) {
  w.begin_object();
  w.key("x");
  w.number(v.x);
  w.key("y");
  w.number(v.y);
  w.end_object();
}

// Optional fields that are not set leave out their key altogether, the control point included,
// whereas control_point_to_value gives null for a missing point.
template <class W>
void write_kind(W& w, const ConnectorElement& e) {
  write_element_head(w, "connector", e);
  w.key("startEndpoint");
  write(w, e.startEndpoint);
  w.key("endEndpoint");
  write(w, e.endEndpoint);
  write_opt(w, "lineColor", e.lineColor);
  write_opt(w, "lineThickness", e.lineThickness);
  write_opt(w, "dashStyle", e.dashStyle);
  write_opt(w, "arrowDirection", e.arrowDirection);
  write_opt(w, "lineType", e.lineType);
  if (e.controlPoint) {
    w.key("controlPoint");
    write(w, *e.controlPoint);
  }
  write_opt(w, "label", e.label);
  write_opt(w, "labelFontSize", e.labelFontSize);
  write_element_mirrors(w, e);
  write_element_tail(w, e);
}

// The header only declares these templates while their bodies stand here, so each writer type
// needs its instantiation in this file for other files to link against it.
QUENZA_CODEC_WRITERS(ConnectorEndpoint);
QUENZA_CODEC_WRITERS(ControlPoint);
QUENZA_KIND_WRITERS(ConnectorElement);

}  // namespace codec

boost::json::value connector_endpoint_to_value(const ConnectorEndpoint& endpoint) {
  json::ValueBuilder b;
  codec::write(b, endpoint);
  return b.take();
}

// A missing point becomes an explicit null, so control_point_to_value_field overwrites an older
// "controlPoint" in the object instead of leaving it there.
boost::json::value control_point_to_value(const std::optional<ControlPoint>& point) {
  if (!point) return nullptr;
  json::ValueBuilder b;
  codec::write(b, *point);
  return b.take();
}

void endpoint_to_value_field(boost::json::object& obj, std::string_view key,
                             const ConnectorEndpoint& endpoint) {
  obj.insert_or_assign(key, connector_endpoint_to_value(endpoint));
}

void control_point_to_value_field(boost::json::object& obj,
                                  const std::optional<ControlPoint>& point) {
  obj.insert_or_assign("controlPoint", control_point_to_value(point));
}

// Gives nullopt alike when `obj` is not an object, when the key is missing and when the value does
// not read as an endpoint, null included. The error details stay in the local context and are
// dropped, so callers can't tell these cases apart.
std::optional<ConnectorEndpoint> connector_endpoint_from_value(const boost::json::value& obj,
                                                               std::string_view key) {
  const auto* o = obj.if_object();
  if (!o) return std::nullopt;
  const auto* v = o->if_contains(key);
  if (!v) return std::nullopt;
  json::Document doc = json::Document::from_boost(*v);
  ConnectorEndpoint out;
  json::ReadContext ctx;
  // String tags only: {"kind": 1, "x": 0, "y": 0} is refused here, though read() takes it as a
  // free endpoint.
  if (!codec::read_endpoint(doc.root(), true, out, ctx)) return std::nullopt;
  return out;
}

}  // namespace quenza::model
