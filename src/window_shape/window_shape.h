// Window pinning's see-through shape: the commands get_window_pin_support,
// get_window_see_through_mode and set_window_shape, and the process-wide
// record of the shape last applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "window_shape/pin_support.h"
#include "window_shape/pixel_rect.h"
#include "window_shape/see_through_mode.h"
#include "window_shape/shape_store.h"
#include "window_shape/shape_window.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::shell {
class AppHandle;
}  // namespace quenza::shell

namespace quenza::window_shape {

// On the main thread: records the list (none: the full window) and applies
// it. A window that cannot be shaped yet is left alone, store included.
void apply_window_shape(ShapeWindow& window, const ShapeRects& rects,
                        WindowShapeStore& store = window_shape_store(),
                        ShapeRefreshFlag& refresh = shape_refresh_flag());

// Click-through's X11 step: the frame's input shape changed, so the window's
// visible shape is set again from the store.
void reapply_visible_shape(ShapeWindow& window, const WindowShapeStore& store = window_shape_store());

// set_window_shape for the window of the webview `label`, with the page's
// rectangles already converted (none restores the full window): applies them
// on the main thread, without waiting when called elsewhere.
Result<void> set_window_shape(shell::AppHandle& app, std::string_view label,
                              const ShapeRects& rects);

// At the start of a page load: the new page begins with the whole window
// drawn and clickable, not with the shape the previous page left. Runs on the
// main thread (directly when called there).
void reset_window_shape(shell::AppHandle& app, std::string_view label);

// The message when the calling webview has no window to shape.
std::string no_window_message(std::string_view label);

// The commands get_window_pin_support, get_window_see_through_mode and
// set_window_shape.
void register_window_shape_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::window_shape
