// How see-through works for the main window: by cutting the window's shape.
#pragma once

#include <string_view>

namespace quenza::window_shape {

enum class SeeThroughMode { Transparent, Shape, None };

constexpr std::string_view see_through_mode_name(SeeThroughMode mode) {
  switch (mode) {
    case SeeThroughMode::Transparent: return "transparent";
    case SeeThroughMode::Shape: return "shape";
    case SeeThroughMode::None: return "none";
  }
  return "none";
}

}  // namespace quenza::window_shape
