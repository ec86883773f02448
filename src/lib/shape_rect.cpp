/*
 * Reads a rectangle from parsed JSON or a Boost.JSON value through one field table, so both ways
 * in accept and refuse the same input.
 */
#include "lib/shape_rect.h"

#include <boost/json/value.hpp>

#include "json/node.h"
#include "json/read.h"

namespace quenza::window_shape {
namespace {

// Each code ties a kFields row to its case in read_shape_rect; the default case there takes
// kHeight.
enum Field { kX, kY, kWidth, kHeight };

constexpr json::FieldSpec kFields[] = {
    {"x", true, kX}, {"y", true, kY}, {"width", true, kWidth}, {"height", true, kHeight}};
constexpr json::RecordSpec kSpec{"struct ShapeRect", kFields, 4, "struct ShapeRect with 4 elements"};

}  // namespace

bool read_shape_rect(const json::Node& node, ShapeRect& out, json::ReadContext& ctx) {
  return json::read_record(node, kSpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    switch (f.code) {
      case kX: return json::read_f64(v, out.x, ctx);
      case kY: return json::read_f64(v, out.y, ctx);
      case kWidth: return json::read_f64(v, out.width, ctx);
      default: return json::read_f64(v, out.height, ctx);
    }
  });
}

// A failed read leaves its reason in ctx, and the partly filled rect is dropped.
Result<ShapeRect> shape_rect_from_value(const boost::json::value& value) {
  json::Document doc = json::Document::from_boost(value);
  json::ReadContext ctx;
  ShapeRect rect;
  if (!read_shape_rect(doc.root(), rect, ctx)) return ctx.error();
  return rect;
}

}  // namespace quenza::window_shape
