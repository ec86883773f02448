#include "config/window_icon.h"

#include <algorithm>
#include <cmath>

namespace quenza::config {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for anti-aliasing

// Signed distance to a rounded square covering the whole icon.
double rounded_square_distance(double x, double y) {
  const double half = kSize / 2.0, radius = 7.0;
  double qx = std::abs(x - half) - (half - radius);
  double qy = std::abs(y - half) - (half - radius);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The mark: a ring with a short diagonal tail at its lower right.
bool in_mark(double x, double y) {
  const double cx = 15.0, cy = 15.0;
  double r = std::hypot(x - cx, y - cy);
  if (r >= 5.0 && r <= 8.5) return true;
  // Tail: a thick segment from (19, 19) to (24.5, 24.5).
  double t = std::clamp(((x - 19.0) + (y - 19.0)) / 11.0, 0.0, 1.0);
  double px = 19.0 + 5.5 * t, py = 19.0 + 5.5 * t;
  return std::hypot(x - px, y - py) <= 1.9;
}

}  // namespace

WindowIcon make_default_window_icon() {
  WindowIcon icon;
  icon.width = kSize;
  icon.height = kSize;
  icon.rgba.resize(kSize * kSize * 4);
  const double teal[3] = {0x27, 0x7a, 0x7b};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int inside = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (rounded_square_distance(x, y) <= 0) {
            ++inside;
            if (in_mark(x, y)) ++mark;
          }
        }
      }
      std::uint8_t* p = &icon.rgba[(py * kSize + px) * 4];
      double white = inside ? double(mark) / inside : 0.0;
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(teal[c] + (255 - teal[c]) * white));
      p[3] = std::uint8_t(std::lround(255.0 * inside / (kSamples * kSamples)));
    }
  }
  return icon;
}

}  // namespace quenza::config
