// What the window shape last was, and the signal that click-through must
// apply its state again: the click-through thread re-applies the visible
// shape after it changes the frame's input shape.
//
// Lock order: the click-through state's lock first, this store's lock second
// (only on the main thread). The store's lock is held only to copy or replace
// the list, never while calling out, so it cannot come first.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "window_shape/pixel_rect.h"

namespace quenza::window_shape {

using ShapeRects = std::optional<std::vector<PixelRect>>;

class WindowShapeStore {
 public:
  // None: the full window (no shape).
  void replace(ShapeRects rects);
  ShapeRects copy() const;

 private:
  mutable std::mutex mutex_;
  ShapeRects rects_;
};

class ShapeRefreshFlag {
 public:
  void raise() { flag_.store(true, std::memory_order_release); }
  // Clears the flag and says whether it was raised.
  bool take() { return flag_.exchange(false, std::memory_order_acq_rel); }
  bool raised() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

// The process-wide values.
WindowShapeStore& window_shape_store();
ShapeRefreshFlag& shape_refresh_flag();

}  // namespace quenza::window_shape
