// The window services other parts of the program reach through shared
// state: window shapes (see-through), click-through and the export save
// dialog. Window work runs on the main thread; the click-through queries may
// come from its poll thread and hop to the main thread for their answer.
#include <cstdlib>
#include <memory>
#include <optional>

#include "click_through/click_through_window.h"
#include "click_through/x11_input_shape.h"
#include "export/save_dialog.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/widget_shapes.h"
#include "window_shape/shape_window.h"

namespace quenza::shell::gtk {
namespace {

constexpr auto kQueryTimeout = std::chrono::milliseconds(200);

// Call on the main thread only: the pointer belongs to a widget that may be destroyed there at any
// time.
GtkWidget* window_widget(GtkApp& app, const std::string& label) {
  const ShellWindow* w = app.find_window(label);
  return w ? w->window : nullptr;
}

// Asks the main thread and waits at most 200 ms. The work may still run after
// a timeout, so it owns everything it touches: the app (which lives as long
// as the process), a copy of the label and a shared slot for the answer.
template <class T>
std::optional<T> query_on_main(GtkApp& app, std::string label,
                               std::function<std::optional<T>(GtkApp&, const std::string&)> work) {
  // Shared by this call and the queued work, so a run that comes after the timeout still writes
  // into live memory.
  auto slot = std::make_shared<std::optional<T>>();
  GtkApp* a = &app;
  bool in_time = app.run_on_main_and_wait(
      [a, label = std::move(label), work = std::move(work), slot] { *slot = work(*a, label); },
      kQueryTimeout);
  // After a timeout the slot is left to the late run alone.
  if (!in_time) return std::nullopt;
  // Empty also when the work ran but had no answer; callers cannot tell that from a timeout.
  return *slot;
}

// A timeout counts as no window, so a main thread that stays busy for 200 ms makes the find
// methods below return nullptr for a window that does exist.
bool window_exists(GtkApp& app, std::string label) {
  return query_on_main<bool>(app, std::move(label), [](GtkApp& a, const std::string& l) -> std::optional<bool> {
           return a.find_window(l) != nullptr;
         }).value_or(false);
}

// Calls GTK directly, without a hop, so its methods belong on the main thread. The label is looked
// up each time, and the setters quietly do nothing once the window has gone.
class GtkShapeWindow final : public window_shape::ShapeWindow {
 public:
  GtkShapeWindow(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  // The widget alone is not enough: its GDK window exists only after it has been realized, and the
  // shapes are set on that.
  bool can_shape() override {
    GtkWidget* w = window_widget(app_, label_);
    return w && gtk_widget_get_window(w);
  }
  void set_shapes(const std::vector<window_shape::PixelRect>& rects) override {
    if (GtkWidget* w = window_widget(app_, label_)) set_widget_shapes(w, rects);
  }
  void reset_shapes() override {
    if (GtkWidget* w = window_widget(app_, label_)) reset_widget_shapes(w);
  }
  void set_visible_shape(const std::vector<window_shape::PixelRect>& rects) override {
    if (GtkWidget* w = window_widget(app_, label_)) set_widget_visible_shape(w, rects);
  }

 private:
  GtkApp& app_;
  std::string label_;
};

class GtkShapeWindows final : public window_shape::ShapeWindows {
 public:
  explicit GtkShapeWindows(GtkApp& app) : app_(app) {}
  std::shared_ptr<window_shape::ShapeWindow> find(std::string_view label) override {
    if (!window_exists(app_, std::string(label))) return nullptr;
    return std::make_shared<GtkShapeWindow>(app_, std::string(label));
  }

 private:
  GtkApp& app_;
};

// The three queries go through query_on_main and may be called from the poll thread.
// set_ignore_cursor_events and apply_x11_input_shape touch GTK directly and must be called on the
// main thread.
class GtkClickThroughWindow final : public click_through::ClickThroughWindow {
 public:
  GtkClickThroughWindow(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  std::optional<click_through::CursorPoint> cursor_position() override {
    return query_on_main<click_through::CursorPoint>(
        app_, label_, [](GtkApp& app, const std::string& label) -> std::optional<click_through::CursorPoint> {
          GtkWidget* w = window_widget(app, label);
          // Without the window the pointer can still be read from the default display; the scale
          // is then taken as 1.
          GdkDisplay* display = w ? gtk_widget_get_display(w) : gdk_display_get_default();
          GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
          GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
          if (!pointer) return std::nullopt;
          gdouble x = 0, y = 0;
          gdk_device_get_position_double(pointer, nullptr, &x, &y);
          int scale = w ? gtk_widget_get_scale_factor(w) : 1;
          // GDK reports logical root coordinates, and the scale makes them physical: 100.5 at
          // scale 2 becomes 201. content_position scales in the same way, so the two can be
          // compared.
          return click_through::CursorPoint{x * scale, y * scale};
        });
  }
  std::optional<click_through::ContentPosition> content_position() override {
    return query_on_main<click_through::ContentPosition>(
        app_, label_, [](GtkApp& app, const std::string& label) -> std::optional<click_through::ContentPosition> {
          const ShellWindow* w = app.find_window(label);
          // Measured at the webview rather than the toplevel, so that anything the window draws
          // around the page is not counted as content.
          GdkWindow* gdk = w && w->webview ? gtk_widget_get_window(GTK_WIDGET(w->webview)) : nullptr;
          if (!gdk) return std::nullopt;
          int x = 0, y = 0;
          gdk_window_get_origin(gdk, &x, &y);
          int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->webview));
          return click_through::ContentPosition{x * scale, y * scale};
        });
  }
  std::optional<double> scale_factor() override {
    return query_on_main<double>(app_, label_, [](GtkApp& app, const std::string& label) -> std::optional<double> {
      if (GtkWidget* w = window_widget(app, label)) return double(gtk_widget_get_scale_factor(w));
      return std::nullopt;
    });
  }
  void set_ignore_cursor_events(bool ignore) override {
    if (GtkWidget* w = window_widget(app_, label_)) set_widget_ignores_cursor(w, ignore);
  }
  // False when the window is gone or not yet realized. Otherwise the step function decides, given
  // the X window id, which is empty for a window that is not on X11, and a shape handle that lives
  // only for this call.
  bool apply_x11_input_shape(bool switch_on) override {
    GtkWidget* w = window_widget(app_, label_);
    GdkWindow* gdk = w ? gtk_widget_get_window(w) : nullptr;
    if (!gdk) return false;
    GtkShapeWindow shape(app_, label_);
    return click_through::x11_input_shape_step(x11_window_id(gdk), switch_on, shape);
  }

 private:
  GtkApp& app_;
  std::string label_;
};

class GtkClickThroughWindows final : public click_through::ClickThroughWindows {
 public:
  explicit GtkClickThroughWindows(GtkApp& app) : app_(app) {}
  std::shared_ptr<click_through::ClickThroughWindow> find(std::string_view label) override {
    if (!window_exists(app_, std::string(label))) return nullptr;
    return std::make_shared<GtkClickThroughWindow>(app_, std::string(label));
  }

 private:
  GtkApp& app_;
};

using SaveDone = std::function<void(export_file::SaveDialogAnswer)>;

// Runs once per dialog and then frees the callback and the dialog. Any response but ACCEPT passes
// on the answer as default-constructed.
void on_save_response(GtkNativeDialog* d, gint response, gpointer data) {
  auto* callback = static_cast<SaveDone*>(data);
  export_file::SaveDialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d))) {
      // A local path is preferred. A file that has none, as on some remote locations, is passed on
      // by its URI; if neither can be had, the answer keeps its default.
      if (char* path = g_file_get_path(file)) {
        answer = {export_file::SaveDialogAnswer::Kind::Path, path};
        g_free(path);
      } else if (char* uri = g_file_get_uri(file)) {
        answer = {export_file::SaveDialogAnswer::Kind::Url, uri};
        g_free(uri);
      }
      g_object_unref(file);
    }
  }
  (*callback)(std::move(answer));
  // Deleted only after the call above has returned, since the function is running from this object
  // until then.
  delete callback;
  g_object_unref(d);
}

class GtkSaveDialog final : public export_file::SaveDialogService {
 public:
  explicit GtkSaveDialog(GtkApp& app) : app_(app) {}

  // The answer comes through done, either before this returns, under test hooks, or later on the
  // main thread when the user responds. Callers must cope with both.
  void show_save_dialog(const export_file::SaveDialogRequest& request,
                        std::function<void(export_file::SaveDialogAnswer)> done) override {
    // A GTK save dialog cannot be driven by WebDriver. Under test hooks the
    // end-to-end tests name a folder, and the dialog answers at once with
    // the proposed name in it, as a user who pressed Save would.
    if (const char* dir = app_.test_hooks() ? std::getenv("QUENZA_TEST_EXPORT_DIR") : nullptr; dir && *dir) {
      done({export_file::SaveDialogAnswer::Kind::Path, std::string(dir) + "/" + request.default_name});
      return;
    }
    // The work may run after this method has returned, so request is copied and done moved into
    // it. The lambda is mutable because done is moved on again below. It also holds this, so the
    // service must stay alive until then.
    app_.run_on_main([this, request, done = std::move(done)]() mutable {
      GtkWidget* parent = window_widget(app_, "main");
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
          "Export", parent ? GTK_WINDOW(parent) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
          "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // With this on, GTK itself asks before an existing file is chosen, and ACCEPT arrives only
      // once the user has agreed.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
      if (!request.filter_extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        for (const auto& ext : request.filter_extensions) {
          // Patterns are matched with regard to case, so "pdf" is added as *.pdf and *.PDF; an
          // extension that upper-casing does not change is added once.
          std::string lower = "*." + ext, upper = lower;
          for (auto& c : upper) c = g_ascii_toupper(c);
          gtk_file_filter_add_pattern(filter, lower.c_str());
          if (upper != lower) gtk_file_filter_add_pattern(filter, upper.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
      }
      // A signal carries only a plain pointer, so the function moves to the heap; on_save_response
      // takes it over and deletes it.
      auto* callback = new SaveDone(std::move(done));
      g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), callback);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
  }

 private:
  GtkApp& app_;
};

}  // namespace

// Each service is stored under its interface type, so users need no GTK types to find it. All
// three keep a reference to the app, which must outlive them.
void register_window_services(GtkApp& app) {
  app.state().manage<window_shape::ShapeWindows>(std::make_shared<GtkShapeWindows>(app));
  app.state().manage<click_through::ClickThroughWindows>(std::make_shared<GtkClickThroughWindows>(app));
  app.state().manage<export_file::SaveDialogService>(std::make_shared<GtkSaveDialog>(app));
}

}  // namespace quenza::shell::gtk
