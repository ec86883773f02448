// Click-through of the main window (the window lets clicks pass outside a
// bar). Turned off at every page load of the front end.
#pragma once

#include <memory>

#include "shell/app_handle.h"

namespace quenza::click_through {

// Stops the click-through poll and makes the window take the mouse again.
// Posts to the main thread and waits, so it must not be called there.
void stop_click_through(const std::shared_ptr<shell::AppHandle>& app);

}  // namespace quenza::click_through
