// Follows the main window while the program runs, so that its placement can
// be saved when it closes. Shared state; every method takes the lock briefly
// and never while a window is being asked anything.
#pragma once

#include <mutex>

#include "window_state/rect.h"

namespace quenza::window_state {

struct WindowFacts {
  Rect bounds;  // outer position and inner size
  bool maximized = false;
  bool minimized = false;
};

class WindowTracker {
 public:
  SavedWindow snapshot() const;
  bool frozen() const;

  // The window was resized: a maximized window keeps its un-maximized bounds.
  void on_resized(const WindowFacts& facts);
  // The window was moved: only a move that keeps the recorded size counts
  // (a move that also resizes belongs to a resize that reports itself).
  void on_moved(const WindowFacts& facts);
  // The close request saw the window, not minimized, in this state.
  void on_close_requested(bool maximized);

  // The placement operations record what they asked for.
  void record_bounds(const Rect& bounds);
  void record_maximized();

  // After the close request nothing changes the placement any more: the
  // window's teardown must not reach the file saved at the final exit.
  void freeze();

 private:
  mutable std::mutex mutex_;
  SavedWindow placement_;
  bool frozen_ = false;
};

}  // namespace quenza::window_state
