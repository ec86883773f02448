/*
 * Cuts a window to a list of rectangles or makes it whole again, recording in the store what was
 * applied. The window is looked up by its webview's label, and the work then runs on the main
 * thread, directly or as a posted task.
 */
#include "window_shape/window_shape.h"

#include <memory>

#include "shell_api/app_handle.h"

namespace quenza::window_shape {

void apply_window_shape(ShapeWindow& window, const ShapeRects& rects, WindowShapeStore& store,
                        ShapeRefreshFlag& refresh) {
  if (!window.can_shape()) return;
  store.replace(rects);
  // None and an empty list differ: none restores the whole window, while an empty list hides all
  // of it.
  if (rects)
    window.set_shapes(*rects);
  else
    window.reset_shapes();
  // Both calls above also replace the input shape, which click-through manages, so it is told to
  // apply its state again.
  refresh.raise();
}

void reapply_visible_shape(ShapeWindow& window, const WindowShapeStore& store) {
  if (auto rects = store.copy()) window.set_visible_shape(*rects);
}

std::string no_window_message(std::string_view label) {
  return "webview `" + std::string(label) + "` has no window";
}

Result<void> set_window_shape(shell::AppHandle& app, std::string_view label,
                              const ShapeRects& rects) {
  auto windows = app.state().try_get<ShapeWindows>();
  std::shared_ptr<ShapeWindow> window = windows ? windows->find(label) : nullptr;
  if (!window) return fail(no_window_message(label));
  if (app.on_main_thread()) {
    apply_window_shape(*window, rects);
  } else {
    // The task holds its own window pointer and copy of the list, since the caller's reference may
    // be gone when it runs.
    app.run_on_main([window, rects] { apply_window_shape(*window, rects); });
  }
  return ok();
}

void reset_window_shape(shell::AppHandle& app, std::string_view label) {
  if (!window_shape_store().copy()) return;  // no shape was ever cut
  auto windows = app.state().try_get<ShapeWindows>();
  std::shared_ptr<ShapeWindow> window = windows ? windows->find(label) : nullptr;
  if (!window) return;
  if (app.on_main_thread()) {
    apply_window_shape(*window, std::nullopt);
  } else {
    app.run_on_main([window] { apply_window_shape(*window, std::nullopt); });
  }
}

}  // namespace quenza::window_shape
