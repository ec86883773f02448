// Drops files on the window under a point of the screen the way a file
// manager does: an XDND drag offering the files as text/uri-list, moved over
// the point until the window answers, then dropped. The end-to-end tests use
// it to reach the app's own drop handling through the X server.
//
//   quenza_xdnd_drop <x> <y> <path or URL>...      (screen pixels; exit 0 when dropped)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<gchar*> uris;

void on_selection_get(GtkWidget*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set_uris(data, uris.data());
}

// Lets the X server and the target answer for `ms` milliseconds.
void pump(int ms) {
  for (int waited = 0; waited < ms; waited += 5) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: quenza_xdnd_drop <x> <y> <path>...\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  // An argument with a scheme ("https://...") is offered as it is, as a
  // browser offers a picture's address.
  for (int i = 3; i < argc; ++i)
    uris.push_back(g_strstr_len(argv[i], -1, "://") ? g_strdup(argv[i]) : g_filename_to_uri(argv[i], nullptr, nullptr));
  uris.push_back(nullptr);

  // A tiny window of our own is the drag's source and the selection's owner.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_resize(GTK_WINDOW(source), 1, 1);
  gtk_widget_show(source);

  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  GList* targets = g_list_append(nullptr, GDK_ATOM_TO_POINTER(uri_list));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkDragContext* drag = gdk_drag_begin_for_device(gtk_widget_get_window(source), pointer, targets);
  if (!drag) {
    std::fprintf(stderr, "quenza_xdnd_drop: the drag could not begin\n");
    return 1;
  }
  // The target reads the offered list by converting the XDND selection.
  GdkAtom selection = gdk_atom_intern_static_string("XdndSelection");
  gtk_selection_owner_set(source, selection, GDK_CURRENT_TIME);
  gtk_selection_add_target(source, selection, uri_list, 0);
  g_signal_connect(source, "selection-get", G_CALLBACK(on_selection_get), nullptr);

  // Motion over the point (a pixel to and fro, as a hand does) until the
  // window has asked for the list and answered with an action.
  GdkWindow* dest = nullptr;
  GdkDragProtocol protocol = GDK_DRAG_PROTO_NONE;
  bool answered = false;
  for (int step = 0; step < 100 && !answered; ++step) {
    gdk_drag_find_window_for_screen(drag, nullptr, gdk_screen_get_default(), x, y, &dest, &protocol);
    if (dest && protocol != GDK_DRAG_PROTO_NONE)
      gdk_drag_motion(drag, dest, protocol, x + step % 2, y, GDK_ACTION_COPY, GDK_ACTION_COPY, GDK_CURRENT_TIME);
    pump(100);
    answered = step >= 4 && gdk_drag_context_get_selected_action(drag) != 0;
  }
  if (!answered) {
    std::fprintf(stderr, "quenza_xdnd_drop: no window at %d,%d took the drag\n", x, y);
    return 1;
  }
  gdk_drag_drop(drag, GDK_CURRENT_TIME);
  pump(2000);
  return 0;
}
