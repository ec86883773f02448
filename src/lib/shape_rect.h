// A rectangle as the page sends it for window shapes and click-through:
// page pixels as 64-bit floats (any number; clamping and rounding happen in
// to_pixel_rect).
#pragma once

#include <boost/json/fwd.hpp>

#include "core/result.h"
#include "command_args/arg_types.h"

namespace quenza::json {
struct Node;
class ReadContext;
}  // namespace quenza::json

namespace quenza::window_shape {

struct ShapeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// An object with exactly the keys x, y, width and height (all required; other
// keys are skipped), or the array [x, y, width, height]. JSON null and
// non-numbers are refused.
bool read_shape_rect(const json::Node& node, ShapeRect& out, json::ReadContext& ctx);
// The same, as the record reader command arguments look for.
inline bool read_record(const json::Node& node, ShapeRect& out, json::ReadContext& ctx) {
  return read_shape_rect(node, out, ctx);
}
Result<ShapeRect> shape_rect_from_value(const boost::json::value& value);

}  // namespace quenza::window_shape

namespace quenza::command_args {
template <>
inline constexpr std::string_view kRecordTs<window_shape::ShapeRect> = "ShapeRect";
}  // namespace quenza::command_args
