// The window operations that placement memory uses, for the shell's GTK
// windows. GTK speaks logical pixels; placement memory speaks physical ones,
// so every value goes through the window's (or monitor's) scale factor.
#include <memory>

#include "shell/gtk/gtk_app.h"
#include "window_state/placement_window.h"

namespace quenza::shell::gtk {
namespace {

using window_state::PhysicalPosition;
using window_state::PhysicalSize;
using window_state::Rect;

// Position and size are both multiplied by the monitor's own factor: a 1280x720 monitor at x 1920
// with scale 2 becomes 2560x1440 at x 3840.
Rect physical_rect(GdkMonitor* monitor) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(monitor, &g);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return Rect{g.x * scale, g.y * scale, std::uint32_t(g.width * scale), std::uint32_t(g.height * scale)};
}

// Looks its window up by label at every call: the window may be gone.
class GtkPlacementWindow final : public window_state::PlacementWindow {
 public:
  GtkPlacementWindow(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  // As in the other methods here, TRY returns the failure from window() to the caller, so no GTK
  // call is made on a missing window.
  Result<PhysicalPosition> outer_position() override {
    GtkWindow* w = TRY(window());
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    int s = scale(w);
    return PhysicalPosition{x * s, y * s};
  }
  Result<PhysicalSize> inner_size() override {
    GtkWindow* w = TRY(window());
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    int s = scale(w);
    return PhysicalSize{std::uint32_t(width * s), std::uint32_t(height * s)};
  }
  Result<bool> is_maximized() override {
    GtkWindow* w = TRY(window());
    return bool(gtk_window_is_maximized(w));
  }
  Result<bool> is_minimized() override { return app_.window_is_minimized(label_); }
  Result<void> set_outer_position(PhysicalPosition p) override {
    GtkWindow* w = TRY(window());
    int s = scale(w);
    // The division drops the remainder: at scale 2 a stored x of 101 moves the window to logical
    // 50, which outer_position reads back as 100.
    gtk_window_move(w, p.x / s, p.y / s);
    return ok();
  }
  Result<void> set_inner_size(PhysicalSize size) override {
    GtkWindow* w = TRY(window());
    int s = scale(w);
    // Zero is refused here, before the clamp below would turn it into a window one pixel wide or
    // high.
    if (size.width == 0 || size.height == 0) return fail("a window cannot have an empty size");
    // A small size can still divide down to zero, which gtk_window_resize does not accept: 1
    // physical pixel at scale 2 gives 0 and is raised to 1.
    gtk_window_resize(w, std::max(1, int(size.width) / s), std::max(1, int(size.height) / s));
    return ok();
  }
  Result<void> maximize() override {
    gtk_window_maximize(TRY(window()));
    return ok();
  }
  Result<void> unminimize() override { return app_.unminimize_window(label_); }
  Result<void> show() override { return app_.show_window(label_); }

  Result<std::vector<Rect>> monitors() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    std::vector<Rect> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(physical_rect(m));
    return out;
  }
  // A display without a primary monitor is a success with an empty value; only a missing display
  // is a failure.
  Result<std::optional<Rect>> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m) return std::optional<Rect>();
    return std::optional<Rect>(physical_rect(m));
  }
  Result<double> scale_factor() override { return double(scale(TRY(window()))); }

 private:
  // The pointer is good for the current call only and must not be stored, since the window may be
  // destroyed between calls.
  Result<GtkWindow*> window() {
    const ShellWindow* w = app_.find_window(label_);
    if (!w || !w->window) return fail("no window " + label_);
    return GTK_WINDOW(w->window);
  }
  // At least 1, because the setters divide by it.
  static int scale(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

  GtkApp& app_;
  std::string label_;
};

class GtkPlacementWindows final : public window_state::PlacementWindows {
 public:
  explicit GtkPlacementWindows(GtkApp& app) : app_(app) {}
  // The window only has to exist now; the handle keeps a copy of the label, and later calls fail
  // by themselves once the window has gone.
  std::shared_ptr<window_state::PlacementWindow> find(std::string_view label) override {
    if (!app_.find_window(label)) return nullptr;
    return std::make_shared<GtkPlacementWindow>(app_, std::string(label));
  }

 private:
  GtkApp& app_;
};

}  // namespace

// Stored under the interface type, which is the type to ask the shared state for. The object
// refers to the app, so the app must outlive it.
void register_placement_windows(GtkApp& app) {
  app.state().manage<window_state::PlacementWindows>(std::make_shared<GtkPlacementWindows>(app));
}

}  // namespace quenza::shell::gtk
