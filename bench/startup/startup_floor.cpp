// The start-up benchmark's floor: the least a GTK 3 + WebKitGTK program can
// do to show a page. One 800 x 600 window with one webview that loads a tiny
// page from a custom scheme, registered as the app registers its own, traced
// by the app's own start-up trace (src/shell/gtk/startup_trace.cpp, built in
// here) under QUENZA_STARTUP_TRACE=1, so both report their stages the same
// way: "quenza-startup: <stage> <epoch ms>" on standard error.
//
//   quenza_startup_floor      (ends on SIGTERM or when the window closes)
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "shell/gtk/startup_trace.h"
#include "shell/page_scripts.h"

namespace {

// A page that holds what the trace waits for, as the app's first screen
// does: an element marked as the app shell.
constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Floor</title></head>"
    "<body style=\"margin:0;background:#13150f;color:#edeeeb;font-family:sans-serif\">"
    "<div data-testid=\"app-shell\" style=\"width:100vw;height:100vh\">Floor</div></body></html>";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, gssize(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, gint64(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) quenza::shell::gtk::trace_startup_stage("load-started");
}

}  // namespace

int main() {
  quenza::shell::gtk::trace_startup_stage("main");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "quenza_startup_floor: cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", on_scheme_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string trace(quenza::shell::startup_trace_script());
  WebKitUserScript* script = webkit_user_script_new(trace.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  quenza::shell::gtk::install_startup_trace(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  quenza::shell::gtk::trace_first_map(window);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "floor://localhost/index.html");
  gtk_widget_show(window);
  for (int signal : {SIGTERM, SIGINT})
    g_unix_signal_add(signal, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  quenza::shell::gtk::trace_startup_stage("main-loop");
  gtk_main();
  return 0;
}
