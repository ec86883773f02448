// Rectangles the page sends (page pixels as floats) turned into the integer
// rectangles that window shapes are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quenza::window_shape {

// cairo's integer rectangle.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

inline constexpr double kMaxShapeCoordinate = 32767.0;
inline constexpr std::size_t kMaxShapeRects = 4096;

// Only finite values count; the size is clamped to 0..32767 and rounded up,
// the position clamped to -32767..32767 and rounded down (independently, so
// the right edge is floor(x) + ceil(width)). None when the size comes out 0.
std::optional<PixelRect> to_pixel_rect(double x, double y, double width, double height);

// `to_pixel_rect` over a list of page rectangles (anything with x, y, width
// and height), dropping the empty ones and keeping at most 4096.
template <class Rects>
std::vector<PixelRect> to_shape_rects(const Rects& rects) {
  std::vector<PixelRect> out;
  for (const auto& r : rects) {
    if (out.size() == kMaxShapeRects) break;
    if (auto p = to_pixel_rect(r.x, r.y, r.width, r.height)) out.push_back(*p);
  }
  return out;
}

}  // namespace quenza::window_shape
