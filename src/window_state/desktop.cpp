/*
 * Places the main window at startup and then follows its moves, resizes and closing so that its
 * state can be saved. Placement reads the saved state, asks the window for its monitors, lets
 * compute_placement choose, and applies the choice. Both halves share the WindowTracker kept in
 * the app's state: placement records what it sets there, and window events update it until the
 * close request freezes it.
 */
#include "window_state/desktop.h"

#include <memory>

#include "logging/log.h"
#include "shell_api/app_handle.h"
#include "window_state/debug_form.h"
#include "window_state/main_window.h"

namespace quenza::window_state {

namespace {

// The result may be null, so code that uses the tracker tests it first.
std::shared_ptr<WindowTracker> tracker_of(shell::AppHandle& app) {
  return app.state().try_get<WindowTracker>();
}

// The outer position and inner size, or none when either query fails.
std::optional<WindowFacts> query_facts(PlacementWindow& window) {
  auto position = window.outer_position();
  if (!position) return std::nullopt;
  auto size = window.inner_size();
  if (!size) return std::nullopt;
  WindowFacts facts;
  facts.bounds = Rect{position->x, position->y, size->width, size->height};
  auto maximized = window.is_maximized();
  // Only position and size are required. When the maximized or minimized query fails, the answer
  // counts as false and the facts are still used.
  facts.maximized = maximized.ok() && *maximized;
  auto minimized = window.is_minimized();
  facts.minimized = minimized.ok() && *minimized;
  return facts;
}

}  // namespace

void set_window_bounds(PlacementWindow& window, WindowTracker* tracker, const Rect& bounds) {
  // The resize may move the window on some window managers, hence the
  // second move.
  (void)window.set_outer_position({bounds.x, bounds.y});
  (void)window.set_inner_size({bounds.width, bounds.height});
  (void)window.set_outer_position({bounds.x, bounds.y});
  // Records the bounds that were asked for; the results of the three window calls are ignored.
  if (tracker) tracker->record_bounds(bounds);
}

void maximize_main_window(PlacementWindow& window, WindowTracker* tracker) {
  auto done = window.maximize();
  if (!done) log::warn(kLogTarget, "Could not maximize the main window: {}", done.message());
  if (tracker) tracker->record_maximized();
}

void apply_placement(PlacementWindow& window, WindowTracker* tracker,
                     const WindowPlacement& placement) {
  if (const auto* restore = std::get_if<Restore>(&placement)) {
    set_window_bounds(window, tracker, restore->bounds);
    // Maximizing comes last, because the move and resize are meant for the window's normal state.
    if (restore->then_maximize) maximize_main_window(window, tracker);
    return;
  }
  const auto& max = std::get<Maximize>(placement);
  if (max.normal) {
    set_window_bounds(window, tracker, *max.normal);
  } else if (max.on) {
    // With no normal bounds to restore, the window keeps its current size, fitted onto the chosen
    // monitor, so that it is on that monitor when maximized. If the size query fails, or no
    // monitor was chosen either, it is maximized where it stands.
    if (auto size = window.inner_size())
      set_window_bounds(window, tracker, fit_on_monitor(size->width, size->height, *max.on));
  }
  maximize_main_window(window, tracker);
}

void place_main_window(shell::AppHandle& app, PlacementWindow& window) {
  auto tracker = tracker_of(app);
  const std::optional<SavedWindow> saved = read_saved_window(window_state_path(app));

  std::vector<Rect> monitors;
  // A failed query is not fatal: the list stays empty, or the primary stays none, and a placement
  // is still computed.
  if (auto listed = window.monitors()) monitors = std::move(*listed);
  std::optional<Rect> primary;
  if (auto p = window.primary_monitor()) primary = *p;

  const WindowPlacement placement = compute_placement(saved, monitors, primary);
  log::info(kLogTarget, "{}", placement_log_message(placement, saved, monitors, primary));
  // The tracker is passed as a raw pointer; the local shared pointer keeps it alive for the call.
  apply_placement(window, tracker.get(), placement);
}

void follow_window_change(shell::AppHandle& app, std::string_view label, WindowChange change,
                          PlacementWindow* window) {
  if (label != kMainWindowLabel) return;
  switch (change) {
    case WindowChange::Resized:
    case WindowChange::Moved: {
      auto tracker = tracker_of(app);
      if (!tracker || !window) return;
      // Ask the window first: the tracker's lock is never held across a query.
      auto facts = query_facts(*window);
      if (!facts) return;
      if (change == WindowChange::Resized)
        tracker->on_resized(*facts);
      else
        tracker->on_moved(*facts);
      return;
    }
    case WindowChange::CloseRequested: {
      auto tracker = tracker_of(app);
      if (tracker && window) {
        auto maximized = window->is_maximized();
        auto minimized = window->is_minimized();
        // For a window closed while minimized, the tracker is not given a new maximized state and
        // keeps what it had recorded.
        if (!(minimized.ok() && *minimized))
          tracker->on_close_requested(maximized.ok() && *maximized);
      }
      // The order matters: the tracker gets the final maximized state first, then the state is
      // saved, and only then is the tracker frozen. Saving happens even without a tracker or
      // window here.
      save_window_state(app);
      if (tracker) tracker->freeze();
      return;
    }
    case WindowChange::Other:
      return;
  }
}

}  // namespace quenza::window_state
