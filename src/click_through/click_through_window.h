// What click-through needs of the window and of the main thread. The GTK
// shell implements both; tests use fakes (a main thread that stalls, too).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quenza::click_through {

struct CursorPoint {  // physical pixels on the screen
  double x = 0;
  double y = 0;
};

struct ContentPosition {  // the content area's top-left corner, physical pixels
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class ClickThroughWindow {
 public:
  virtual ~ClickThroughWindow() = default;

  // Queries; callable from any thread. None when the answer cannot be had.
  virtual std::optional<CursorPoint> cursor_position() = 0;
  virtual std::optional<ContentPosition> content_position() = 0;
  virtual std::optional<double> scale_factor() = 0;

  // On the main thread: the window ignores the cursor (true) or takes it.
  virtual void set_ignore_cursor_events(bool ignore) = 0;
  // On the main thread: empties (true) or restores (false) the input shape of
  // the window manager's frame and sets the window's visible shape again
  // (see x11_input_shape.h and reapply_visible_shape). False on failure.
  virtual bool apply_x11_input_shape(bool switch_on) = 0;
};

// Shared state through which click-through finds a webview's window.
class ClickThroughWindows {
 public:
  virtual ~ClickThroughWindows() = default;
  virtual std::shared_ptr<ClickThroughWindow> find(std::string_view label) = 0;
};

// Where window work runs. Posting never waits.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual bool on_main_thread() const = 0;
  // False when the main loop no longer takes work.
  virtual bool post(std::function<void()> work) = 0;
};

}  // namespace quenza::click_through
