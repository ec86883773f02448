// How see-through works for the main window. Registered as shared state by
// the setup hook (always Shape in this program: the window's shape is cut
// to the board's elements).
#pragma once

#include <cstdint>
#include <string_view>

namespace quenza::window_shape {

// Not "None": Xlib, which the shell includes, defines that as a macro.
enum class SeeThroughMode : std::uint8_t { Transparent = 0, Shape = 1, Unavailable = 2 };

constexpr std::string_view see_through_mode_name(SeeThroughMode mode) {
  switch (mode) {
    case SeeThroughMode::Transparent: return "transparent";
    case SeeThroughMode::Shape: return "shape";
    case SeeThroughMode::Unavailable: return "none";
  }
  return "none";
}

}  // namespace quenza::window_shape
