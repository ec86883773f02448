/*
 * Turns one rectangle of floating-point page coordinates into integers, or into none when nothing
 * usable is left.
 */
#include "window_shape/pixel_rect.h"

#include <algorithm>
#include <cmath>

namespace quenza::window_shape {

std::optional<PixelRect> to_pixel_rect(double x, double y, double width, double height) {
  // A NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    return std::nullopt;
  const auto size = [](double v) {
    return static_cast<std::int32_t>(std::ceil(std::clamp(v, 0.0, kMaxShapeCoordinate)));
  };
  const auto position = [](double v) {
    return static_cast<std::int32_t>(
        std::floor(std::clamp(v, -kMaxShapeCoordinate, kMaxShapeCoordinate)));
  };
  PixelRect r{position(x), position(y), size(width), size(height)};
  // Sizes round up, so a width of 0.2 becomes 1 and is kept; only zero or negative sizes end here.
  if (r.width == 0 || r.height == 0) return std::nullopt;
  return r;
}

}  // namespace quenza::window_shape
