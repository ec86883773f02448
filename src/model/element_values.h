// Helpers that put parts of elements into JSON values for the cloud side, and
// read them back from cloud rows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "model/element.h"

namespace quenza::model {

// A 1x1 PNG (one blue pixel at alpha 127) that stands in for inline pictures
// too large to keep.
inline constexpr std::string_view PLACEHOLDER_IMAGE_DATA_URL =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAC"
    "hwGA60e6kgAAAABJRU5ErkJggg==";
inline constexpr std::size_t kMaxInlineDataUrlBytes = 16 * 1024 * 1024;

// A "data:" text longer than 16 MiB becomes the placeholder; anything else is
// returned unchanged.
std::string cap_data_url_src(std::string src);

// JSON null when absent, else {"x","y","width","height"}.
boost::json::value crop_rect_to_value(const std::optional<CropRect>& crop);
void crop_to_value_field(boost::json::object& obj, const std::optional<CropRect>& crop);

boost::json::value todo_items_to_value(const std::vector<TodoItem>& items);
void items_to_value_field(boost::json::object& obj, const std::vector<TodoItem>& items);

boost::json::value drawing_strokes_to_value(const std::vector<DrawingStroke>& strokes);
void strokes_to_value_field(boost::json::object& obj, const std::vector<DrawingStroke>& strokes);
// Reads one value as a stroke; nothing when it does not read as one.
std::optional<DrawingStroke> drawing_stroke_read(const boost::json::value& v);
// Yields the next value of the run that reads as a stroke, advancing `run`
// past it; nothing once the run is exhausted.
std::optional<DrawingStroke> drawing_stroke_from_value(std::span<const boost::json::value>& run);
// All strokes of an array, the unreadable ones left out.
std::vector<DrawingStroke> drawing_strokes_from_array(const boost::json::array& items);

boost::json::value connector_endpoint_to_value(const ConnectorEndpoint& endpoint);
// JSON null when absent.
boost::json::value control_point_to_value(const std::optional<ControlPoint>& point);
void endpoint_to_value_field(boost::json::object& obj, std::string_view key,
                             const ConnectorEndpoint& endpoint);
void control_point_to_value_field(boost::json::object& obj,
                                  const std::optional<ControlPoint>& point);
// Looks `key` up in `obj` (which must be an object) and reads an endpoint
// there; nothing when anything is missing or does not read. The tag must be a
// string here.
std::optional<ConnectorEndpoint> connector_endpoint_from_value(const boost::json::value& obj,
                                                               std::string_view key);

}  // namespace quenza::model
