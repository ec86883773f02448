// Where the main window opens: back at its saved place when that is still
// visible on a monitor, else maximized on the primary monitor.
#pragma once

#include <optional>
#include <span>
#include <variant>

#include "window_state/rect.h"

namespace quenza::window_state {

struct Restore {
  Rect bounds;
  bool then_maximize = false;
  bool operator==(const Restore&) const = default;
};

struct Maximize {
  std::optional<Rect> on;      // the monitor to maximize on
  std::optional<Rect> normal;  // un-maximized bounds; none: derive from the current size
  bool operator==(const Maximize&) const = default;
};

using WindowPlacement = std::variant<Restore, Maximize>;

// Saved bounds smaller than this are not worth restoring.
inline constexpr std::uint32_t kMinRestoreWidth = 400;
inline constexpr std::uint32_t kMinRestoreHeight = 300;
// How much of the saved bounds must overlap one monitor to count as visible.
inline constexpr std::int64_t kMinOverlapX = 100;
inline constexpr std::int64_t kMinOverlapY = 50;

WindowPlacement compute_placement(const std::optional<SavedWindow>& saved,
                                  std::span<const Rect> monitors,
                                  const std::optional<Rect>& primary);

// A window of `width` by `height` shrunk to at most 90 % of the monitor on
// each axis and centred on it.
Rect fit_on_monitor(std::uint32_t width, std::uint32_t height, const Rect& monitor);

}  // namespace quenza::window_state
