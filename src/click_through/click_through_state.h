// Click-through: while a bar is set, a poll thread ("click-through") looks at
// the cursor every 20 ms and lets clicks pass through the window everywhere
// but over the bar (widened by 2 logical pixels on each side).
//
// Lock order: this state's lock first; the main thread's work (which takes
// the window-shape store's lock) may run while a caller holds it and waits,
// at most 500 ms. The main thread never takes this lock, so that wait
// cannot deadlock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "click_through/click_through_window.h"
#include "core/result.h"
#include "window_shape/pixel_rect.h"
#include "window_shape/shape_store.h"

namespace quenza::click_through {

using window_shape::PixelRect;

inline constexpr std::chrono::milliseconds kPollInterval{20};
inline constexpr std::chrono::milliseconds kSwitchTimeout{500};
inline constexpr double kBarMargin = 2.0;
inline constexpr std::size_t kPollThreadStack = 2 * 1024 * 1024;

// Whether the window should let clicks through for this cursor: false
// (interactive) whenever a position or the scale cannot be had or is not
// finite, and over the widened bar, border included.
bool wants_click_through(const std::optional<CursorPoint>& cursor,
                         const std::optional<ContentPosition>& content,
                         std::optional<double> scale, const PixelRect& bar);

// Switches the window: the ignore-cursor request is posted without waiting,
// the X11 step is posted and waited for until `timeout` after posting. True
// only when both could be posted and the X11 step answered true in time; a
// late answer is dropped.
bool apply_click_through(const std::shared_ptr<ClickThroughWindow>& window, MainThread& main,
                         bool switch_on, std::chrono::milliseconds timeout = kSwitchTimeout);

// Starts `body` on a detached thread; the error text when it cannot start.
using ThreadStarter = std::function<Result<void>(std::function<void()> body)>;
// The real one: a thread named "click-through" with a 2 MiB stack.
Result<void> start_poll_thread(std::function<void()> body);

class ClickThroughState {
 public:
  struct Options {
    std::chrono::milliseconds poll_interval = kPollInterval;
    std::chrono::milliseconds switch_timeout = kSwitchTimeout;
    ThreadStarter start_thread = start_poll_thread;
    window_shape::ShapeRefreshFlag* refresh = &window_shape::shape_refresh_flag();
  };

  struct Snapshot {
    std::uint64_t last_seq = 0;
    std::optional<PixelRect> bar;
    bool thread_running = false;
    bool applied = false;
  };

  ClickThroughState();
  explicit ClickThroughState(Options options);
  // Ends click-through and waits for the poll thread to finish.
  ~ClickThroughState();
  ClickThroughState(const ClickThroughState&) = delete;
  ClickThroughState& operator=(const ClickThroughState&) = delete;

  // A bar (already converted; none ends click-through) with its sequence
  // number; an older number than the last accepted one is ignored.
  Result<void> set(const std::shared_ptr<ClickThroughWindow>& window,
                   const std::shared_ptr<MainThread>& main, std::optional<PixelRect> bar,
                   std::uint64_t seq);

  // Ends click-through and makes `window` (the main window, if it exists)
  // interactive again. The sequence number stays.
  void stop(const std::shared_ptr<ClickThroughWindow>& window,
            const std::shared_ptr<MainThread>& main);

  Snapshot snapshot() const;
  // Blocks until no poll thread runs.
  void wait_for_poll_thread_end();

 private:
  void poll(std::shared_ptr<ClickThroughWindow> window, std::shared_ptr<MainThread> main);
  bool switch_window(const std::shared_ptr<ClickThroughWindow>& window, MainThread& main,
                     bool switch_on);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable thread_ended_;
  std::uint64_t last_seq_ = 0;
  std::optional<PixelRect> bar_;
  bool thread_running_ = false;
  bool applied_ = false;
};

// The process-wide state (never destroyed: a detached poll thread may
// outlive static destruction).
ClickThroughState& click_through_state();

}  // namespace quenza::click_through
