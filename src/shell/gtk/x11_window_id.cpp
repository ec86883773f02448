// Kept apart: the X11 headers define macros (Bool, None, Status) that break
// other headers included after them.
#include "shell/gtk/widget_shapes.h"

#include <gdk/gdkx.h>

#include <cstdint>
#include <optional>

namespace quenza::shell::gtk {

std::optional<std::uint64_t> x11_window_id(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(window));
}

}  // namespace quenza::shell::gtk
