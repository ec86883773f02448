// The main window's placement memory as the start-up code uses it: restoring
// the placement before the window is shown, following the window, saving the
// placement at close and at the final exit. All on the main thread.
#pragma once

#include <string_view>

#include "shell_api/app_builder.h"
#include "shell_api/app_handle.h"
#include "window_state/desktop.h"

namespace quenza::window_state {

// Reads window-state.json and the monitors and applies the placement to the
// window "main" (before it is shown).
void restore_main_window_placement(shell::AppHandle& app);

// The window-event listener: follows the main window's moves and resizes and
// saves the placement when it is asked to close.
void track_main_window(shell::AppHandle& app, std::string_view label,
                       const shell::WindowEvent& event);

// Writes window-state.json from the tracker; failures are logged. Does
// nothing when no WindowTracker is registered.
void save_window_state(shell::AppHandle& app);

}  // namespace quenza::window_state
