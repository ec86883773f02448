// Main-window placement memory: the saved placement (window-state.json), the
// rule that decides where the window opens, and the tracker that follows it.
#pragma once

#include "window_state/debug_form.h"
#include "window_state/desktop.h"
#include "window_state/main_window.h"
#include "window_state/placement.h"
#include "window_state/placement_window.h"
#include "window_state/rect.h"
#include "window_state/saved_window_json.h"
#include "window_state/window_tracker.h"
