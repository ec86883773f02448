/*
 * Decides from the cursor position whether the window lets clicks through, and switches it when
 * the answer changes. set() stores the bar and starts a poll thread if none runs; poll() then
 * reads the stored bar at each tick, asks the window for cursor, position and scale, and switches
 * through apply_click_through. Clearing the bar is what ends the thread. One mutex guards the bar,
 * the sequence number and the two flags, and it stays held during a switch, so switches made by
 * set(), stop() and poll() cannot overlap.
 */
#include "click_through/click_through_state.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace quenza::click_through {

namespace {

// The one-shot answer of the X11 step. Shared with the posted closure, which
// may run after the waiting side has given up.
struct Reply {
  std::mutex mutex;
  std::condition_variable arrived;
  // Empty until the step has run, so the waiting side can tell "not answered yet" from an answer
  // of false.
  std::optional<bool> value;

  void set(bool v) {
    {
      std::lock_guard lock(mutex);
      value = v;
    }
    arrived.notify_all();
  }
};

void sleep_for(std::chrono::milliseconds d) {
  // sleep_until on the steady clock resumes after interruptions by itself.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + d);
}

}  // namespace

bool wants_click_through(const std::optional<CursorPoint>& cursor,
                         const std::optional<ContentPosition>& content,
                         std::optional<double> scale, const PixelRect& bar) {
  if (!cursor || !content) return false;
  if (!std::isfinite(cursor->x) || !std::isfinite(cursor->y)) return false;
  const double s = scale.value_or(1.0);
  if (!std::isfinite(s) || s <= 0) return false;
  // Brings the cursor into the bar's logical coordinates: cursor x 300 with content x 100 and
  // scale 2 gives 100. For a bar at x 10 with width 80 the widened range is 8 to 92, so 100 lies
  // outside and clicks pass through.
  const double lx = (cursor->x - content->x) / s;
  const double ly = (cursor->y - content->y) / s;
  const double left = double(bar.x) - kBarMargin;
  const double right = double(bar.x) + double(bar.width) + kBarMargin;
  const double top = double(bar.y) - kBarMargin;
  const double bottom = double(bar.y) + double(bar.height) + kBarMargin;
  return lx < left || lx > right || ly < top || ly > bottom;
}

bool apply_click_through(const std::shared_ptr<ClickThroughWindow>& window, MainThread& main,
                         bool switch_on, std::chrono::milliseconds timeout) {
  if (main.on_main_thread()) {
    // Nobody to wait for: the work runs here.
    window->set_ignore_cursor_events(switch_on);
    return window->apply_x11_input_shape(switch_on);
  }
  const bool ignore_posted =
      main.post([window, switch_on] { window->set_ignore_cursor_events(switch_on); });

  // Held by the closure as well as by this function, because after a timeout this frame is gone
  // while the closure may still run.
  auto reply = std::make_shared<Reply>();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!main.post([window, switch_on, reply] { reply->set(window->apply_x11_input_shape(switch_on)); }))
    return false;
  std::unique_lock lock(reply->mutex);
  if (!reply->arrived.wait_until(lock, deadline, [&] { return reply->value.has_value(); }))
    return false;
  // A failed first post makes the whole switch count as failed, even when the X11 step succeeded.
  return ignore_posted && *reply->value;
}

Result<void> start_poll_thread(std::function<void()> body) {
  // Ownership passes to the new thread, which deletes the task after running it; if the thread
  // cannot be created, the task is deleted below instead.
  auto* task = new std::function<void()>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kPollThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
        (*run)();
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete task;
    return fail(std::strerror(rc));
  }
  pthread_setname_np(thread, "click-through");
  return ok();
}

ClickThroughState::ClickThroughState() : ClickThroughState(Options{}) {}

ClickThroughState::ClickThroughState(Options options) : options_(std::move(options)) {}

ClickThroughState::~ClickThroughState() {
  std::unique_lock lock(mutex_);
  // Without a bar the poll loop ends at its next tick. The wait releases the mutex, which the
  // thread needs to see this and finish.
  bar_.reset();
  thread_ended_.wait(lock, [&] { return !thread_running_; });
}

bool ClickThroughState::switch_window(const std::shared_ptr<ClickThroughWindow>& window,
                                      MainThread& main, bool switch_on) {
  return apply_click_through(window, main, switch_on, options_.switch_timeout);
}

Result<void> ClickThroughState::set(const std::shared_ptr<ClickThroughWindow>& window,
                                    const std::shared_ptr<MainThread>& main,
                                    std::optional<PixelRect> bar, std::uint64_t seq) {
  std::unique_lock lock(mutex_);
  // A page sends growing numbers; an older one is a late request of a page
  // that has been replaced.
  if (seq < last_seq_) return ok();
  // An equal number is accepted: after 7, a request with 6 is dropped while 7 and 8 go through.
  last_seq_ = seq;
  bar_ = bar;

  if (!bar_) {
    // If the switch fails, applied_ stays true, so the poll thread's exit or a later call tries
    // again.
    if (applied_ && switch_window(window, *main, false)) applied_ = false;
    return ok();
  }
  // The running thread reads the new bar at its next tick.
  if (thread_running_) return ok();

  thread_running_ = true;
  // Called with the lock held, so the starter must not run the body inline: poll() takes the same
  // mutex.
  auto started = options_.start_thread([this, window, main] { poll(window, main); });
  if (!started) {
    thread_running_ = false;
    bar_.reset();
    return started.error();
  }
  return ok();
}

void ClickThroughState::stop(const std::shared_ptr<ClickThroughWindow>& window,
                             const std::shared_ptr<MainThread>& main) {
  std::lock_guard lock(mutex_);
  bar_.reset();
  if (window && main && applied_ && switch_window(window, *main, false)) applied_ = false;
}

ClickThroughState::Snapshot ClickThroughState::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{last_seq_, bar_, thread_running_, applied_};
}

void ClickThroughState::wait_for_poll_thread_end() {
  std::unique_lock lock(mutex_);
  thread_ended_.wait(lock, [&] { return !thread_running_; });
}

void ClickThroughState::poll(std::shared_ptr<ClickThroughWindow> window,
                             std::shared_ptr<MainThread> main) {
  window_shape::ShapeRefreshFlag& refresh = *options_.refresh;
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    sleep_for(options_.poll_interval);

    lock.lock();
    // Leaving with the lock held keeps set() from storing a new bar between this check and the
    // clearing of thread_running_, which would leave that bar without a thread.
    if (!bar_) break;  // with the lock held
    const PixelRect bar = *bar_;
    lock.unlock();

    // The window service is asked without the lock: a slow answer must not
    // hold up set_click_through.
    const auto cursor = window->cursor_position();
    const auto content = window->content_position();
    const auto scale = window->scale_factor();
    const bool through = wants_click_through(cursor, content, scale.value_or(1.0), bar);

    lock.lock();
    // The bar may have been cleared while the lock was released; switching now could undo the
    // return to an interactive window.
    if (bar_) {
      // A new window shape needs the input shape applied again.
      if (refresh.take() || through != applied_) {
        if (switch_window(window, *main, through))
          applied_ = through;
        else
          refresh.raise();  // try again next tick
      }
    }
    lock.unlock();
  }

  if (applied_ && switch_window(window, *main, false)) applied_ = false;
  thread_running_ = false;
  // Notified under the lock: a waiting destructor must not free the state
  // before this thread is done with it.
  thread_ended_.notify_all();
  lock.unlock();
}

ClickThroughState& click_through_state() {
  static ClickThroughState* state = new ClickThroughState();
  return *state;
}

}  // namespace quenza::click_through
