// The start-up trace (QUENZA_STARTUP_TRACE=1): one line on standard error
// for each stage of a start, "quenza-startup: <stage> <epoch ms>", read by
// bench/startup_bench.py. The native side reports when the main window is
// mapped and when its webview starts loading; the page's stages (navigation
// start, DOMContentLoaded, the first frame showing the shell) come from the
// injected script through a script message handler.
#include "shell/gtk/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/page_scripts.h"

namespace quenza::shell::gtk {
namespace {

constexpr const char* kHandlerName = "quenzaStartup";

void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The page's own words: a stage name and a number, nothing to interpret.
  std::fprintf(stderr, "quenza-startup: %s\n", text);
  std::fflush(stderr);
  g_free(text);
}

gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  trace_startup_stage("window-mapped");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_map), nullptr);
  return FALSE;
}

}  // namespace

bool startup_trace_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("QUENZA_STARTUP_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

void trace_startup_stage(const char* stage) {
  if (!startup_trace_enabled()) return;
  std::fprintf(stderr, "quenza-startup: %s %.1f\n", stage, double(g_get_real_time()) / 1000.0);
  std::fflush(stderr);
}

void install_startup_trace(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-received::quenzaStartup", G_CALLBACK(on_trace_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

void trace_first_map(GtkWidget* window) {
  if (!startup_trace_enabled()) return;
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
}

}  // namespace quenza::shell::gtk
