/*
 * Drives click-through switching with a fake window and a fake main thread that can be stalled or
 * closed, so that timeouts and late answers can be produced at will. Setting a bar starts a poll
 * thread, which compares the cursor with the bar and has the main thread switch the window. Tests
 * follow this through the state's snapshot and the calls the window records, waiting with a
 * deadline because the switches happen on other threads. The poll thread must end before the fakes
 * it uses are destroyed. The last test goes through the application's shared state instead of a
 * private one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <thread>

#include "click_through/click_through.h"
#include "window_shape/shape_store.h"
#include "window_test_support.h"

namespace quenza::click_through {
namespace {

using window_shape::PixelRect;

// Waits for a condition that another thread makes true; the test fails (it
// does not hang) if it never does.
template <class Pred>
bool eventually(Pred pred) {
  // The limit is 20000 waits of at least 1 ms, so about 20 seconds or more. The condition runs on
  // the calling thread and must read shared data through atomics or locks.
  for (int k = 0; k < 20000; ++k) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// A main thread of its own that can be stalled, as a busy GTK loop would be.
class FakeMainThread : public MainThread {
 public:
  FakeMainThread() : thread_([this] { run(); }) {}
  ~FakeMainThread() override {
    {
      std::lock_guard lock(mutex_);
      // Quitting takes effect even while stalled, and work still queued is dropped. The lock is
      // released before the join, because the thread needs it to wake up and see the flag.
      quit_ = true;
      stalled_ = false;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  bool post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      // Closing refuses new work, but what was queued earlier still runs.
      if (closed_) return false;
      queue_.push_back(std::move(work));
    }
    cv_.notify_all();
    return true;
  }
  // Stalling takes effect between two pieces of work; one that is already running finishes.
  void stall() {
    std::lock_guard lock(mutex_);
    stalled_ = true;
  }
  void resume() {
    {
      std::lock_guard lock(mutex_);
      stalled_ = false;
    }
    cv_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Work is taken off the queue before it runs, so zero means that the last piece has started, not
  // that it has finished.
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Work arriving during a stall stays queued, and resume() wakes the loop to run it in its
      // old order.
      cv_.wait(lock, [&] { return quit_ || (!stalled_ && !queue_.empty()); });
      if (quit_) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // The lock is not held while the work runs, so the work may post again and other threads can
      // go on using this object.
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stalled_ = false;
  bool closed_ = false;
  bool quit_ = false;
  // Declared last so that the mutex, the queue and the flags are constructed before the thread
  // starts using them.
  std::thread thread_;
};

class FakeWindow : public ClickThroughWindow {
 public:
  // Without a main thread the window skips its thread check.
  explicit FakeWindow(FakeMainThread* main = nullptr) : main_(main) {}

  std::optional<CursorPoint> cursor_position() override {
    std::lock_guard lock(mutex_);
    return cursor_;
  }
  // With the content area at 100, 50 and a scale of 1, a bar of 200 by 30 at its origin covers 100
  // to 300 across and 50 to 80 down on the screen.
  std::optional<ContentPosition> content_position() override { return ContentPosition{100, 50}; }
  std::optional<double> scale_factor() override { return 1.0; }

  void set_ignore_cursor_events(bool ignore) override {
    check_thread();
    ignoring = ignore;
  }
  bool apply_x11_input_shape(bool switch_on) override {
    check_thread();
    // What the real step does on the main thread: the shape store's lock,
    // while the click-through caller holds its own lock and waits.
    (void)window_shape::window_shape_store().copy();
    std::lock_guard lock(mutex_);
    x11_calls.push_back(switch_on);
    return x11_result;
  }

  void move_cursor(double x, double y) {
    std::lock_guard lock(mutex_);
    cursor_ = CursorPoint{x, y};
  }
  // Returns a copy made under the lock, since the main thread may add a call while the test looks
  // at the list.
  std::vector<bool> x11() {
    std::lock_guard lock(mutex_);
    return x11_calls;
  }

  std::atomic<bool> ignoring{false};
  std::atomic<bool> wrong_thread{false};
  bool x11_result = true;

 private:
  // A call on the wrong thread is just recorded, and the mark stays set, so a test can check it
  // once at its end.
  void check_thread() {
    if (main_ && !main_->on_main_thread()) wrong_thread = true;
  }
  FakeMainThread* main_;
  std::mutex mutex_;
  std::optional<CursorPoint> cursor_ = CursorPoint{110, 60};  // over the bar
  std::vector<bool> x11_calls;
};

const PixelRect kBar{0, 0, 200, 30};

TEST(WantsClickThrough, FollowsTheWidenedBar) {
  const ContentPosition origin{0, 0};
  struct Case {
    std::optional<CursorPoint> cursor;
    std::optional<ContentPosition> content;
    std::optional<double> scale;
    bool through;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The bar is widened by 2 on each side, so it reaches from -2 to 202 across and from -2 to 32
  // down. A cursor is converted by subtracting the content position and dividing by the scale:
  // (520 - 100) / 2 gives 210, which is outside. An unknown position, or a scale that is zero,
  // negative or not a number, keeps the window interactive; a missing scale counts as 1.
  const Case cases[] = {
      {CursorPoint{100, 10}, origin, 1.0, false},
      {CursorPoint{-2, 10}, origin, 1.0, false},     // 2 left of the bar: still over it
      {CursorPoint{-2.01, 10}, origin, 1.0, true},
      {CursorPoint{202, 32}, origin, 1.0, false},    // the widened corner, border included
      {CursorPoint{202.5, 10}, origin, 1.0, true},
      {CursorPoint{100, 32.01}, origin, 1.0, true},
      {CursorPoint{100, -2.5}, origin, 1.0, true},
      {CursorPoint{520, 80}, ContentPosition{100, 50}, 2.0, true},   // logical 210, 15
      {CursorPoint{120, 60}, ContentPosition{100, 50}, 2.0, false},  // logical 10, 5
      {CursorPoint{-1000, 10}, origin, std::nullopt, true},          // unknown scale: 1.0
      {std::nullopt, origin, 1.0, false},
      {CursorPoint{-1000, 10}, std::nullopt, 1.0, false},
      {CursorPoint{-inf, 10}, origin, 1.0, false},
      {CursorPoint{std::nan(""), 10}, origin, 1.0, false},
      {CursorPoint{-1000, 10}, origin, 0.0, false},
      {CursorPoint{-1000, 10}, origin, -1.0, false},
      {CursorPoint{-1000, 10}, origin, std::nan(""), false},
  };
  int k = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(wants_click_through(c.cursor, c.content, c.scale, kBar), c.through) << "case " << k;
    ++k;
  }
}

TEST(ApplyClickThrough, RunsTheWindowWorkOnTheMainThread) {
  FakeMainThread main;
  auto window = std::make_shared<FakeWindow>(&main);
  // The return value is the result of the X11 step. The ignore flag is waited for separately, so
  // the test does not depend on its being set by the time the call returns.
  EXPECT_TRUE(apply_click_through(window, main, true));
  EXPECT_TRUE(eventually([&] { return window->ignoring.load(); }));
  EXPECT_EQ(window->x11(), std::vector<bool>{true});
  window->x11_result = false;
  EXPECT_FALSE(apply_click_through(window, main, false));
  EXPECT_FALSE(window->wrong_thread);

  main.close();  // a main loop that takes no more work
  // The X11 step would succeed again, so the failure below can come only from the refused post.
  window->x11_result = true;
  EXPECT_FALSE(apply_click_through(window, main, true));
}

TEST(ApplyClickThrough, GivesUpOnAStalledMainThreadAndDropsTheLateAnswer) {
  FakeMainThread main;
  auto window = std::make_shared<FakeWindow>(&main);
  main.stall();
  // False here means that no answer came within 50 ms, not that the step was cancelled.
  EXPECT_FALSE(apply_click_through(window, main, true, std::chrono::milliseconds(50)));
  EXPECT_TRUE(window->x11().empty());
  main.resume();
  // The step still runs when the main thread gets to it; nobody waits for it.
  EXPECT_TRUE(eventually([&] { return window->x11().size() == 1; }));
}

struct PollFixture : ::testing::Test {
  FakeMainThread main;
  // This pointer shares no ownership: it points at the fixture's own member and will not delete
  // it. The state that receives it must therefore be gone before the fixture is.
  std::shared_ptr<FakeMainThread> main_ref{std::shared_ptr<FakeMainThread>(), &main};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(&main);
  window_shape::ShapeRefreshFlag refresh;
  std::atomic<int> threads_started{0};
  std::unique_ptr<ClickThroughState> state;

  void SetUp() override {
    ClickThroughState::Options options;
    // A private refresh flag keeps one test's shape changes from reaching another, and the short
    // timeout keeps the stalled cases quick.
    options.refresh = &refresh;
    options.switch_timeout = std::chrono::milliseconds(100);
    // Counts each start and then starts a real poll thread, so the tests see true concurrency.
    options.start_thread = [this](std::function<void()> body) {
      ++threads_started;
      return start_poll_thread(std::move(body));
    };
    state = std::make_unique<ClickThroughState>(options);
  }
  void TearDown() override {
    // Resuming first lets a switch that is still waiting finish, even when a test ended early with
    // the main thread stalled.
    main.resume();
    state.reset();  // ends the poll thread before the fakes go
  }
  bool applied() { return state->snapshot().applied; }
};

TEST_F(PollFixture, SwitchesAsTheCursorLeavesAndReentersTheBar) {
  ASSERT_TRUE(state->set(window, main_ref, kBar, 1).ok());
  EXPECT_TRUE(state->snapshot().thread_running);

  // Relative to the content area this is 600, 350, well outside the widened bar.
  window->move_cursor(700, 400);  // far from the bar
  ASSERT_TRUE(eventually([&] { return applied(); }));
  EXPECT_TRUE(window->ignoring);

  window->move_cursor(150, 55);  // over the bar (content area at 100, 50)
  ASSERT_TRUE(eventually([&] { return !applied(); }));
  EXPECT_FALSE(window->ignoring);

  // Clearing the bar ends the poll thread. Waiting for that end means no further call can be
  // recorded while the exact list is compared. Click-through is already off, so ending adds no
  // third switch.
  ASSERT_TRUE(state->set(window, main_ref, std::nullopt, 2).ok());
  state->wait_for_poll_thread_end();
  EXPECT_FALSE(applied());
  EXPECT_FALSE(window->wrong_thread);
  // A resting cursor costs no switching: two switches and the refresh-free ticks.
  EXPECT_EQ(window->x11(), (std::vector<bool>{true, false}));
}

TEST_F(PollFixture, OlderSequenceNumbersAreIgnored) {
  ASSERT_TRUE(state->set(window, main_ref, kBar, 7).ok());
  // An outdated request is dropped but still reports success, so bar and sequence number stay as
  // request 7 left them.
  ASSERT_TRUE(state->set(window, main_ref, std::nullopt, 5).ok());
  EXPECT_EQ(state->snapshot().bar, kBar);
  EXPECT_EQ(state->snapshot().last_seq, 7u);
  ASSERT_TRUE(state->set(window, main_ref, std::nullopt, 7).ok());  // an equal one counts
  EXPECT_FALSE(state->snapshot().bar.has_value());
  state->wait_for_poll_thread_end();
}

TEST_F(PollFixture, OnePollThreadForManyBars) {
  ASSERT_TRUE(state->set(window, main_ref, kBar, 1).ok());
  // The second bar replaces the first and is served by the thread that is already running.
  ASSERT_TRUE(state->set(window, main_ref, PixelRect{0, 0, 300, 30}, 2).ok());
  EXPECT_EQ(threads_started, 1);
  state->stop(window, main_ref);
  // Without this wait the next set could find the old thread still running, and the count of two
  // would not be certain.
  state->wait_for_poll_thread_end();
  ASSERT_TRUE(state->set(window, main_ref, kBar, 3).ok());  // a new one after the end
  EXPECT_EQ(threads_started, 2);
}

TEST_F(PollFixture, ANewWindowShapeIsFollowedByOneReapply) {
  window->move_cursor(700, 400);
  ASSERT_TRUE(state->set(window, main_ref, kBar, 1).ok());
  ASSERT_TRUE(eventually([&] { return applied(); }));
  // A new window shape calls for the switch to be applied again although the applied state has not
  // changed, hence a second true in the list.
  refresh.raise();
  ASSERT_TRUE(eventually([&] { return window->x11().size() == 2; }));
  EXPECT_EQ(window->x11(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(eventually([&] { return !refresh.raised(); }));
  state->stop(window, main_ref);
}

TEST_F(PollFixture, FailedSwitchesAreRetried) {
  window->x11_result = false;
  window->move_cursor(700, 400);
  ASSERT_TRUE(state->set(window, main_ref, kBar, 1).ok());
  // A failed switch leaves the state as not applied, so the poll thread sees the same difference
  // at a later tick and tries again.
  ASSERT_TRUE(eventually([&] { return window->x11().size() >= 2; }));
  EXPECT_FALSE(applied());
  window->x11_result = true;
  EXPECT_TRUE(eventually([&] { return applied(); }));
  state->stop(window, main_ref);
  // Checked without waiting: stop() has switched the window back by the time it returns.
  EXPECT_FALSE(applied());
}

TEST_F(PollFixture, StallingTheMainThreadNeverDeadlocksAndKeepsApplied) {
  window->move_cursor(700, 400);
  ASSERT_TRUE(state->set(window, main_ref, kBar, 1).ok());
  ASSERT_TRUE(eventually([&] { return applied(); }));

  main.stall();
  // Returns after the switch timeout even though the main thread is stuck.
  state->stop(window, main_ref);
  state->wait_for_poll_thread_end();  // its last switch fails too
  // No switch back was confirmed, so the state goes on reporting the last one that was.
  EXPECT_TRUE(applied());

  main.resume();
  ASSERT_TRUE(eventually([&] { return main.pending() == 0; }));
  EXPECT_TRUE(applied());  // the late answers changed nothing
}

TEST_F(PollFixture, AThreadThatCannotStartLeavesClickThroughOff) {
  ClickThroughState::Options options;
  options.refresh = &refresh;
  options.start_thread = [](std::function<void()>) -> Result<void> {
    return fail("Resource temporarily unavailable");
  };
  ClickThroughState failing(options);
  // The error from starting the thread is passed on unchanged and the bar is taken back, so the
  // state does not claim a bar that nobody watches.
  auto r = failing.set(window, main_ref, kBar, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Resource temporarily unavailable");
  EXPECT_FALSE(failing.snapshot().bar.has_value());
  EXPECT_FALSE(failing.snapshot().thread_running);
  // The request's number stays used even though the request failed.
  EXPECT_EQ(failing.snapshot().last_seq, 1u);
}

// The application's side: the windows are found through shared state, and
// the page-load reset runs on a thread of its own.
struct OneWindow : ClickThroughWindows {
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<ClickThroughWindow> find(std::string_view label) override {
    // An unknown label gives no window, which makes the command for "other" below fail.
    return label == "main" ? window : nullptr;
  }
};

TEST(ClickThroughCommands, PageLoadResetMakesTheWindowInteractive) {
  testing_support::ScratchDir dir;
  auto app = std::make_shared<testing_support::FakeApp>(dir.path());
  auto windows = std::make_shared<OneWindow>();
  // Registered under the interface type, which is how the commands can find it without knowing the
  // fake.
  app->state().manage<ClickThroughWindows>(windows);

  EXPECT_FALSE(set_click_through(app, "other", kBar, 1).ok());

  windows->window->move_cursor(900, 900);
  // This state is shared by the whole process, so the number must be above whatever was used
  // before; a lower one would be ignored.
  const std::uint64_t seq = click_through_state().snapshot().last_seq + 1;
  ASSERT_TRUE(set_click_through(app, "main", kBar, seq).ok());
  ASSERT_TRUE(eventually([&] { return click_through_state().snapshot().applied; }));

  // The thread holds its own reference to the application. After the join the reset is complete,
  // so the checks below need no waiting.
  std::thread reset([app] { stop_click_through(app); });
  reset.join();
  EXPECT_FALSE(click_through_state().snapshot().applied);
  EXPECT_FALSE(windows->window->ignoring);
  click_through_state().wait_for_poll_thread_end();
  // A reset leaves the sequence number alone, so requests older than this one are still ignored
  // after a page load.
  EXPECT_EQ(click_through_state().snapshot().last_seq, seq);
}

}  // namespace
}  // namespace quenza::click_through
