// The setup hook: runs once on the main thread when the event loop is ready.
#pragma once

#include "core/result.h"
#include "shell_api/app_handle.h"

namespace quenza::app {

// Starts logging, registers SeeThroughMode and WindowTracker, creates and
// shows the window "main", reports the cloud configuration and starts the
// storage migrations. Fails only when logging cannot start or the window
// "main" cannot be made; the program then stops.
Result<void> app_setup(shell::AppHandle& app);

}  // namespace quenza::app
