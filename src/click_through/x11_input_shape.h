// The X11 half of click-through. Making a GTK window ignore the cursor cuts
// only the window's own input region; a window manager that reparents it into
// a frame still catches clicks on the frame, so the frame's input shape is
// emptied as well (and restored afterwards).
#pragma once

#include <cstdint>
#include <optional>

#include "window_shape/shape_window.h"

namespace quenza::click_through {

// On a connection of its own to the X server named by `display_name` (null:
// the session's DISPLAY): finds the window's parent with QueryTree and, when
// that is a frame (not the root), sets the frame's input shape to nothing
// (`switch_on`) or back to its default. True when the requests drew no error,
// and when there is no frame to change; false when the server, the window or
// the SHAPE extension cannot be had.
bool set_frame_input_shape(std::uint32_t window_id, bool switch_on,
                           const char* display_name = nullptr);

// The whole X11 step of a click-through switch, on the main thread, once the
// shell has the window's GDK window: `x11_window` is its X window id, or none
// when the window is not an X11 window. A window that is not an X11 window,
// or whose id does not fit in 32 bits, needs no frame change (true). In every
// case the window's visible shape is set again from the shape store, since
// changing input shapes may reset it.
bool x11_input_shape_step(std::optional<std::uint64_t> x11_window, bool switch_on,
                          window_shape::ShapeWindow& window, const char* display_name = nullptr);

}  // namespace quenza::click_through
