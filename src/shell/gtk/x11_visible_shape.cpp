// Kept apart, like x11_window_id.cpp: the X11 headers' macros break other
// headers included after them.
#include "shell/gtk/widget_shapes.h"

#include <gdk/gdkx.h>

#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

namespace quenza::shell::gtk {

void set_x11_visible_shape(GdkWindow* window, const std::vector<window_shape::PixelRect>* rects) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  const Window xid = gdk_x11_window_get_xid(window);
  if (!rects) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  // GDK's window scale turns logical pixels into the X server's.
  const int scale = gdk_window_get_scale_factor(window);
  std::vector<XRectangle> xrects;
  xrects.reserve(rects->size());
  for (const auto& r : *rects) {
    const long x = long(r.x) * scale, y = long(r.y) * scale;
    const long w = long(r.width) * scale, h = long(r.height) * scale;
    // X rectangles hold 16 bits; what lies beyond is off any screen.
    if (x > 32767 || y > 32767 || x + w < -32768 || y + h < -32768) continue;
    const long x0 = std::max(x, -32768L), y0 = std::max(y, -32768L);
    xrects.push_back(XRectangle{short(x0), short(y0), static_cast<unsigned short>(std::min(x + w - x0, 65535L)),
                                static_cast<unsigned short>(std::min(y + h - y0, 65535L))});
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, xrects.data(), int(xrects.size()), ShapeSet,
                          Unsorted);
}

}  // namespace quenza::shell::gtk
