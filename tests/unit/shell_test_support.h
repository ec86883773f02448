// Fakes for the shell tests: an application handle that records what the
// shell asks of it, and an answer sink that records the one answer.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/generated_context.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"
#include "shell_api/state_registry.h"

namespace quenza::shell_testing {

// kind tells how to read text: both JSON and error answers hold JSON text, while Bytes may hold
// arbitrary data, including zero bytes.
struct Answer {
  enum Kind { Json, Bytes, Error } kind;
  std::string text;  // JSON text, error JSON text, or the bytes
};

// Answers are kept in order of arrival and none replaces another, so a test can also notice a
// request that was answered twice.
class RecordingSink : public shell::AnswerSink {
 public:
  void deliver_json(std::string t) override { record({Answer::Json, std::move(t)}); }
  void deliver_bytes(shell::Bytes b) override { record({Answer::Bytes, std::string(b.begin(), b.end())}); }
  void deliver_error(std::string t) override { record({Answer::Error, std::move(t)}); }

  // Returns a copy made under the lock, so the caller can inspect it while another thread still
  // delivers.
  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void record(Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
  }
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

// Work for the main thread runs at once on the calling thread, and window calls only record
// labels. emitted and channel are written under mutex_, but created and shown are not, so create
// and show windows from one thread.
class FakeShellApp : public shell::AppHandle {
 public:
  // Without a data_dir both folder calls return an error, which is how a test gets a start-up
  // without folders.
  explicit FakeShellApp(config::GeneratedContext ctx = config::build_generated_context(),
                        std::filesystem::path data_dir = {})
      : ctx_(std::move(ctx)), data_dir_(std::move(data_dir)) {}

  shell::StateRegistry& state() override { return state_; }
  const config::GeneratedContext& context() const override { return ctx_; }
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    emitted.emplace_back(std::string(name), std::move(payload));
    cv_.notify_all();
  }
  // The webview number is dropped, so messages to different webviews can't be told apart in
  // channel.
  void channel_send(std::uint64_t webview, std::uint32_t id, std::uint64_t index, std::string message,
                    bool end) override {
    std::lock_guard lock(mutex_);
    channel.push_back({id, index, std::move(message), end});
    cv_.notify_all();
  }
  void run_on_main(std::function<void()> work) override { work(); }
  // The work has finished before this returns, so the timeout is ignored and the result is true.
  bool run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds) override {
    work();
    return true;
  }
  bool on_main_thread() const override { return true; }
  Result<std::filesystem::path> app_data_dir() override {
    if (data_dir_.empty()) return fail("no data folder");
    return data_dir_;
  }
  Result<std::filesystem::path> app_log_dir() override {
    if (data_dir_.empty()) return fail("no data folder");
    return data_dir_ / "logs";
  }
  void request_exit(int) override {}
  Result<void> create_window(const config::WindowConfig& entry) override {
    created.push_back(entry.label);
    return ok();
  }
  // A window exists from the moment create_window recorded its label; nothing here removes one.
  bool has_window(std::string_view label) const override {
    for (const auto& c : created)
      if (c == label) return true;
    return false;
  }
  Result<bool> window_is_minimized(std::string_view) override { return false; }
  Result<void> show_window(std::string_view label) override {
    shown.emplace_back(label);
    return ok();
  }

  // Waits (bounded) until `pred` holds over the recorded calls.
  template <class Pred>
  bool wait_until(Pred pred) {
    std::unique_lock lock(mutex_);
    // pred runs with mutex_ held, so it may read emitted and channel directly but must not call
    // emit or channel_send, which would lock the mutex again. Only those two wake the wait. After
    // 10 seconds the result is whatever pred then returns.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(); });
  }

  struct ChannelMessage {
    std::uint32_t id;
    std::uint64_t index;
    std::string message;
    bool end;
  };
  // Each pair is the event name and its payload, in the order of the emit calls.
  std::vector<std::pair<std::string, std::string>> emitted;
  std::vector<ChannelMessage> channel;
  std::vector<std::string> created, shown;

 private:
  config::GeneratedContext ctx_;
  std::filesystem::path data_dir_;
  shell::StateRegistry state_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace quenza::shell_testing
