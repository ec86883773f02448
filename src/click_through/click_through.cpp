/*
 * Joins click-through to the application: it looks up the window by its webview label among the
 * app's shared state, wraps the app handle as a MainThread, and hands both to the process-wide
 * ClickThroughState. Nothing is kept here, so the sequence check, the poll thread and the
 * switching all belong to that state.
 */
#include "click_through/click_through.h"

#include <string>

namespace quenza::click_through {

namespace {

class AppMainThread : public MainThread {
 public:
  explicit AppMainThread(std::shared_ptr<shell::AppHandle> app) : app_(std::move(app)) {}
  bool on_main_thread() const override { return app_->on_main_thread(); }
  bool post(std::function<void()> work) override {
    app_->run_on_main(std::move(work));
    return true;
  }

 private:
  // Shared ownership matters because the poll thread holds this object for as long as it runs, and
  // so keeps the app handle alive too.
  std::shared_ptr<shell::AppHandle> app_;
};

std::shared_ptr<ClickThroughWindow> find_window(shell::AppHandle& app, std::string_view label) {
  auto windows = app.state().try_get<ClickThroughWindows>();
  return windows ? windows->find(label) : nullptr;
}

}  // namespace

std::shared_ptr<MainThread> main_thread_of(const std::shared_ptr<shell::AppHandle>& app) {
  return std::make_shared<AppMainThread>(app);
}

Result<void> set_click_through(const std::shared_ptr<shell::AppHandle>& app,
                               std::string_view label, std::optional<window_shape::PixelRect> bar,
                               std::uint64_t seq) {
  auto window = find_window(*app, label);
  if (!window) return fail("webview `" + std::string(label) + "` has no window");
  return click_through_state().set(window, main_thread_of(app), bar, seq);
}

void stop_click_through(const std::shared_ptr<shell::AppHandle>& app) {
  // The window may be gone (the app is closing); the bar is cleared anyway.
  click_through_state().stop(find_window(*app, "main"), main_thread_of(app));
}

}  // namespace quenza::click_through
