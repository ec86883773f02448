// The text form of window-state.json.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "window_state/rect.h"

namespace quenza::window_state {

inline constexpr std::string_view kWindowStateFile = "window-state.json";

// Pretty JSON, keys "bounds" (null when none) and "maximized", no final line feed.
std::string saved_window_to_json(const SavedWindow& saved);

// Reads an object {"bounds", "maximized"} or the array [bounds, maximized];
// a Rect is {"x","y","width","height"} or [x, y, width, height]. Repeated
// keys, a missing "maximized", out-of-range numbers and trailing text fail.
Result<SavedWindow> parse_saved_window(std::string_view text);

}  // namespace quenza::window_state
