// The window operations that window shapes need, on the main thread. The GTK
// shell implements them with GDK and cairo regions; tests use fakes.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "window_shape/pixel_rect.h"

namespace quenza::window_shape {

class ShapeWindow {
 public:
  virtual ~ShapeWindow() = default;
  // False while the window has no widget or no GDK window to shape.
  virtual bool can_shape() = 0;
  // The union of `rects` (logical pixels) becomes the input shape and then
  // the visible shape; an empty list leaves nothing drawn and nothing
  // clickable.
  virtual void set_shapes(const std::vector<PixelRect>& rects) = 0;
  // Removes both shapes: the whole window is drawn and takes input.
  virtual void reset_shapes() = 0;
  // Sets the visible shape alone (click-through changes the input shape).
  virtual void set_visible_shape(const std::vector<PixelRect>& rects) = 0;
};

// Shared state through which the shape commands find a webview's window.
class ShapeWindows {
 public:
  virtual ~ShapeWindows() = default;
  // Null when the label names no webview window.
  virtual std::shared_ptr<ShapeWindow> find(std::string_view label) = 0;
};

}  // namespace quenza::window_shape
