// Files dragged onto the main webview from the desktop: the shell reports
// them to the page as the events "quenza://drag-enter" (paths, position),
// "quenza://drag-over" (position), "quenza://drag-drop" (paths, position)
// and "quenza://drag-leave". Other drags (inside the page, text) stay with
// WebKit.
#include <string>
#include <vector>

#include "shell/file_drop_report.h"
#include "shell/gtk/gtk_app.h"

namespace quenza::shell::gtk {
namespace {

struct DropState {
  GtkApp* app = nullptr;
  bool active = false;       // a file drag is over the webview
  bool requested = false;    // the paths were asked for
  bool have_paths = false;
  bool entered = false;      // drag-enter was sent
  bool dropping = false;
  std::vector<std::string> paths;
  int x = 0, y = 0;
  guint leave_source = 0;
};

bool carries_files(GdkDragContext* context) {
  // A drag that starts in our own webview (a link, an image, a sidebar row)
  // is the page's business, even when it carries URIs.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

std::string payload(const DropState& s, bool with_paths) {
  return drag_payload(with_paths ? &s.paths : nullptr, s.x, s.y);
}

void reset(DropState& s) {
  if (s.leave_source) g_source_remove(s.leave_source);
  GtkApp* app = s.app;
  s = DropState{};
  s.app = app;
}

void request_paths(GtkWidget* widget, GdkDragContext* context, guint time, DropState& s) {
  if (s.requested) return;
  s.requested = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

void finish_drop(GdkDragContext* context, guint time, DropState& s) {
  report_file_drop(*s.app, s.paths, s.x, s.y, false);
  gtk_drag_finish(context, TRUE, FALSE, time);
  reset(s);
}

// A drag of files at (x, y): ours to follow, and a leave waiting to be told
// is called off. Answers false for a drag that carries no files.
bool follow_drag(GdkDragContext* context, gint x, gint y, DropState& s) {
  if (!carries_files(context)) return false;
  if (s.leave_source) {
    g_source_remove(s.leave_source);
    s.leave_source = 0;
  }
  s.active = true;
  s.x = x;
  s.y = y;
  return true;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!follow_drag(context, x, y, s)) return FALSE;
  request_paths(widget, context, time, s);
  if (s.entered) s.app->emit("quenza://drag-over", payload(s, false));
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.active || !s.requested || s.have_paths) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  s.have_paths = true;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        // Paths reach the page as text; a name that is not UTF-8 cannot.
        if (g_utf8_validate(path, -1, nullptr)) s.paths.emplace_back(path);
        g_free(path);
      } else if (g_utf8_validate(*u, -1, nullptr)) {
        // A web address (an image dragged out of a browser) or a file link
        // of another host: the page tells the user why it cannot take it.
        // Nothing but a local path is ever granted for reading.
        s.paths.emplace_back(*u);
      }
    }
    g_strfreev(uris);
  }
  if (!s.entered) {
    s.entered = true;
    s.app->emit("quenza://drag-enter", payload(s, true));
  }
  if (s.dropping) finish_drop(context, time, s);
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before a drop: wait a turn of the loop to see
  // whether a drop follows.
  if (s.leave_source) g_source_remove(s.leave_source);
  s.leave_source = g_idle_add(
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<DropState*>(data);
        s.leave_source = 0;
        if (s.active && !s.dropping) {
          if (s.entered) s.app->emit("quenza://drag-leave", "null");
          reset(s);
        }
        return G_SOURCE_REMOVE;
      },
      &s);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!follow_drag(context, x, y, s)) return FALSE;
  s.dropping = true;
  if (s.have_paths) {
    if (!s.entered) {
      s.entered = true;
      s.app->emit("quenza://drag-enter", payload(s, true));
    }
    finish_drop(context, time, s);
  } else {
    request_paths(widget, context, time, s);
  }
  return TRUE;
}

}  // namespace

void enable_file_drop(GtkApp& app, WebKitWebView* view) {
  auto* state = new DropState{};
  state->app = &app;
  g_object_set_data_full(G_OBJECT(view), "quenza-file-drop", state, [](gpointer p) {
    auto* s = static_cast<DropState*>(p);
    if (s->leave_source) g_source_remove(s->leave_source);
    delete s;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
}

}  // namespace quenza::shell::gtk
