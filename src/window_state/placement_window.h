// The window operations that placement memory needs, in physical pixels.
// The GTK shell implements it for its windows; tests use a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "window_state/rect.h"

namespace quenza::window_state {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class PlacementWindow {
 public:
  virtual ~PlacementWindow() = default;

  // Top-left corner of the frame, decorations included.
  virtual Result<PhysicalPosition> outer_position() = 0;
  // The content area.
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;

  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;

  // Every monitor's position and size, in the order the system lists them.
  virtual Result<std::vector<Rect>> monitors() = 0;
  // None when the system names no primary monitor.
  virtual Result<std::optional<Rect>> primary_monitor() = 0;
  virtual Result<double> scale_factor() = 0;
};

}  // namespace quenza::window_state

namespace quenza::window_state {

// Shared state through which placement memory finds a window by its label.
// The shell registers it once its windows exist; without it nothing is
// placed or followed (the placement is still saved).
class PlacementWindows {
 public:
  virtual ~PlacementWindows() = default;
  // Null when no window has the label.
  virtual std::shared_ptr<PlacementWindow> find(std::string_view label) = 0;
};

}  // namespace quenza::window_state
