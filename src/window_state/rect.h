// The main window's placement in physical pixels: outer position (frame
// included) and inner size (content area).
#pragma once

#include <cstdint>
#include <optional>

namespace quenza::window_state {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// What window-state.json remembers.
struct SavedWindow {
  std::optional<Rect> bounds;  // the last un-maximized bounds
  bool maximized = false;
  bool operator==(const SavedWindow&) const = default;
};

}  // namespace quenza::window_state
