#include "click_through/x11_input_shape.h"

#include "window_shape/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <limits>
#include <mutex>

namespace quenza::click_through {

namespace {

// Xlib's error handler is process-wide; ours only notes errors that happen
// on our own connection and hands every other one to the handler it replaced
// (GDK's, on the main thread).
std::mutex handler_mutex;
Display* watched = nullptr;
bool error_seen = false;
XErrorHandler previous = nullptr;

int note_error(Display* display, XErrorEvent* event) {
  if (display == watched) {
    error_seen = true;
    return 0;
  }
  return previous ? previous(display, event) : 0;
}

class Connection {
 public:
  explicit Connection(const char* name) : display_(XOpenDisplay(name)) {
    if (!display_) return;
    lock_ = std::unique_lock(handler_mutex);
    watched = display_;
    error_seen = false;
    previous = XSetErrorHandler(note_error);
  }
  ~Connection() {
    if (!display_) return;
    XSync(display_, False);
    XSetErrorHandler(previous);
    watched = nullptr;
    XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  // Waits for the server's answers to everything sent so far.
  bool clean() {
    XSync(display_, False);
    return !error_seen;
  }

 private:
  Display* display_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

bool set_frame_input_shape(std::uint32_t window_id, bool switch_on, const char* display_name) {
  Connection connection(display_name);
  Display* display = connection.get();
  if (!display) return false;
  const Window window = window_id;

  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  const Status queried = XQueryTree(display, window, &root, &parent, &children, &count);
  if (children) XFree(children);
  if (!queried || !connection.clean()) return false;
  if (parent == 0 || parent == root) return true;  // not reparented: nothing to cut

  // The window must still exist; its geometry itself is not needed.
  Window geometry_root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, window, &geometry_root, &x, &y, &width, &height, &border, &depth) ||
      !connection.clean())
    return false;

  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return false;

  if (switch_on)
    XShapeCombineRectangles(display, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  else
    XShapeCombineMask(display, parent, ShapeInput, 0, 0, None, ShapeSet);
  return connection.clean();
}

bool x11_input_shape_step(std::optional<std::uint64_t> x11_window, bool switch_on,
                          window_shape::ShapeWindow& window, const char* display_name) {
  bool result = true;
  if (x11_window && *x11_window <= std::numeric_limits<std::uint32_t>::max())
    result = set_frame_input_shape(static_cast<std::uint32_t>(*x11_window), switch_on, display_name);
  window_shape::reapply_visible_shape(window);
  return result;
}

}  // namespace quenza::click_through
