// Private to the GTK shell: the start-up trace that QUENZA_STARTUP_TRACE=1
// turns on (startup_trace.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quenza::shell::gtk {

bool startup_trace_enabled();
// Writes "quenza-startup: <stage> <epoch ms>" when the trace is on.
void trace_startup_stage(const char* stage);
// The page's script reports through this manager's "quenzaStartup" handler.
void install_startup_trace(WebKitUserContentManager* manager);
// Reports "window-mapped" when `window` is first mapped.
void trace_first_map(GtkWidget* window);

}  // namespace quenza::shell::gtk
