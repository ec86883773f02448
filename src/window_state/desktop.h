// Placing the main window at start, following it while it lives and saving
// its placement when it closes and at the final exit. Everything here runs on
// the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "window_state/placement.h"
#include "window_state/placement_window.h"
#include "window_state/rect.h"
#include "window_state/window_tracker.h"

namespace quenza::shell {
class AppHandle;
}

namespace quenza::window_state {

inline constexpr std::string_view kLogTarget = "app_lib::window_state::desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

// Moves and resizes the window (failures ignored) and records the bounds in
// the tracker (if any) all the same.
void set_window_bounds(PlacementWindow& window, WindowTracker* tracker, const Rect& bounds);
// Maximizes the window; a failure is logged, the tracker records maximized anyway.
void maximize_main_window(PlacementWindow& window, WindowTracker* tracker);
void apply_placement(PlacementWindow& window, WindowTracker* tracker,
                     const WindowPlacement& placement);

// The path of window-state.json in the application's data folder (created
// when missing); none when the folder cannot be had.
std::optional<std::filesystem::path> window_state_path(shell::AppHandle& app);

// The saved placement, if any: a missing, unreadable or non-UTF-8 file is
// silently none; a file that does not parse is logged and none.
std::optional<SavedWindow> read_saved_window(const std::optional<std::filesystem::path>& path);

// Writes the placement as window-state.json through an atomic replace, so a
// failed write leaves the old file whole. The error is the logged message.
Result<void> write_saved_window(const std::filesystem::path& path, const SavedWindow& saved);

// The setup hook's placement steps for the main window, after WindowTracker
// is registered: read the saved placement, read the monitors, decide, log the
// decision and apply it. Showing the window is the setup hook's own step.
void place_main_window(shell::AppHandle& app, PlacementWindow& window);

enum class WindowChange { Resized, Moved, CloseRequested, Other };

// What the window-event listener does for one event of the window `label`:
// only the window "main" is followed; a close request saves the placement
// and then freezes the tracker.
void follow_window_change(shell::AppHandle& app, std::string_view label, WindowChange change,
                          PlacementWindow* window);

}  // namespace quenza::window_state
