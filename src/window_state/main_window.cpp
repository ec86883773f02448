/*
 * Finds the main window by its label in the app's shared state and hands it to the placement
 * steps, once at start-up and again for window events that matter. The lookup gives null both when
 * no PlacementWindows is registered and when the label is unknown; restoring then does nothing.
 */
#include "window_state/main_window.h"

#include <memory>

#include "window_state/placement_window.h"

namespace quenza::window_state {

namespace {

std::shared_ptr<PlacementWindow> find_window(shell::AppHandle& app, std::string_view label) {
  auto windows = app.state().try_get<PlacementWindows>();
  return windows ? windows->find(label) : nullptr;
}

WindowChange change_of(shell::WindowEventKind kind) {
  switch (kind) {
    case shell::WindowEventKind::Resized: return WindowChange::Resized;
    case shell::WindowEventKind::Moved: return WindowChange::Moved;
    case shell::WindowEventKind::CloseRequested: return WindowChange::CloseRequested;
    default: return WindowChange::Other;
  }
}

}  // namespace

void restore_main_window_placement(shell::AppHandle& app) {
  if (auto window = find_window(app, kMainWindowLabel)) place_main_window(app, *window);
}

void track_main_window(shell::AppHandle& app, std::string_view label,
                       const shell::WindowEvent& event) {
  const WindowChange change = change_of(event.kind);
  if (label != kMainWindowLabel || change == WindowChange::Other) return;
  auto window = find_window(app, label);
  // A null window is passed on instead of ending the call, as a close request still has a
  // placement to save.
  follow_window_change(app, label, change, window.get());
}

}  // namespace quenza::window_state
