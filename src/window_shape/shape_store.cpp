/*
 * Guards the last recorded shape with a mutex, handing out copies, and owns the process-wide store
 * and refresh flag, each built on first use.
 */
#include "window_shape/shape_store.h"

namespace quenza::window_shape {

void WindowShapeStore::replace(ShapeRects rects) {
  std::lock_guard lock(mutex_);
  rects_ = std::move(rects);
}

ShapeRects WindowShapeStore::copy() const {
  std::lock_guard lock(mutex_);
  return rects_;
}

WindowShapeStore& window_shape_store() {
  static WindowShapeStore store;
  return store;
}

ShapeRefreshFlag& shape_refresh_flag() {
  static ShapeRefreshFlag flag;
  return flag;
}

}  // namespace quenza::window_shape
