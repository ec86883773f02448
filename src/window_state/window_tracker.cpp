/*
 * Holds the placement to be saved, which window events and the placement steps update until
 * freeze. Each method takes the same mutex, so a change is either complete before the freeze or
 * dropped after it.
 */
#include "window_state/window_tracker.h"

namespace quenza::window_state {

SavedWindow WindowTracker::snapshot() const {
  std::lock_guard lock(mutex_);
  return placement_;
}

bool WindowTracker::frozen() const {
  std::lock_guard lock(mutex_);
  return frozen_;
}

void WindowTracker::on_resized(const WindowFacts& facts) {
  std::lock_guard lock(mutex_);
  if (frozen_ || facts.minimized) return;
  if (facts.maximized) {
    placement_.maximized = true;
    return;
  }
  placement_.bounds = facts.bounds;
  placement_.maximized = false;
}

void WindowTracker::on_moved(const WindowFacts& facts) {
  std::lock_guard lock(mutex_);
  // Without recorded bounds there is no size to compare with, so a move is dropped until a resize
  // or record_bounds supplies them.
  if (frozen_ || facts.maximized || facts.minimized || !placement_.bounds) return;
  Rect& b = *placement_.bounds;
  if (b.width != facts.bounds.width || b.height != facts.bounds.height) return;
  b.x = facts.bounds.x;
  b.y = facts.bounds.y;
}

void WindowTracker::on_close_requested(bool maximized) {
  std::lock_guard lock(mutex_);
  // Only the flag changes; the bounds stay those last recorded.
  if (!frozen_) placement_.maximized = maximized;
}

void WindowTracker::record_bounds(const Rect& bounds) {
  std::lock_guard lock(mutex_);
  if (!frozen_) placement_.bounds = bounds;
}

void WindowTracker::record_maximized() {
  std::lock_guard lock(mutex_);
  if (!frozen_) placement_.maximized = true;
}

void WindowTracker::freeze() {
  std::lock_guard lock(mutex_);
  frozen_ = true;
}

}  // namespace quenza::window_state
