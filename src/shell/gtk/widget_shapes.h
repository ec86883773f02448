// The shapes of a toplevel GTK window, as window shapes (see-through) and
// click-through set them: the X input and bounding shapes of its GDK window.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "window_shape/pixel_rect.h"

namespace quenza::shell::gtk {

// The union of `rects` (logical pixels) becomes the input shape, then the
// visible shape; an empty list leaves nothing drawn and nothing clickable.
void set_widget_shapes(GtkWidget* widget, const std::vector<window_shape::PixelRect>& rects);
// The whole window is drawn and takes input again.
void reset_widget_shapes(GtkWidget* widget);
void set_widget_visible_shape(GtkWidget* widget, const std::vector<window_shape::PixelRect>& rects);
// Click-through of the window itself: an empty input shape, or none.
void set_widget_ignores_cursor(GtkWidget* widget, bool ignore);

// Sets the X bounding shape of an X11 window at once (none: the whole
// window); other windows are left alone. GDK applies a toplevel's first
// visible shape only when it next works out the window's clip (at a resize,
// for one): a window that was shaped and then left alone would stay whole.
void set_x11_visible_shape(GdkWindow* window, const std::vector<window_shape::PixelRect>* rects);

// The X window id behind a GDK window; none when it is not an X11 window.
std::optional<std::uint64_t> x11_window_id(GdkWindow* window);

}  // namespace quenza::shell::gtk
