// Fakes for driving the dispatcher without a shell: an answer sink that
// records the one answer and lets a test wait for it, and an application
// handle that records channel messages.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "lib/dispatch.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"

namespace quenza::testing {

struct RecordedAnswer {
  enum Kind { json, raw, error } kind;
  std::string text;  // JSON text, or the error's JSON value text
  shell::Bytes bytes;
  std::string code{};  // the stable code beside an error, if it has one
};

class FakeSink : public shell::AnswerSink {
 public:
  void deliver_json(std::string t) override { put({RecordedAnswer::json, std::move(t), {}}); }
  void deliver_bytes(shell::Bytes b) override { put({RecordedAnswer::raw, {}, std::move(b)}); }
  void deliver_error(std::string t) override { put({RecordedAnswer::error, std::move(t), {}}); }
  void deliver_coded_error(std::string t, std::string code) override {
    put({RecordedAnswer::error, std::move(t), {}, std::move(code)});
  }

  // Blocks until the answer came (task commands answer on a worker).
  RecordedAnswer wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !answers_.empty(); });
    return answers_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  void put(RecordedAnswer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedAnswer> answers_;
};

class FakeApp : public shell::AppHandle {
 public:
  struct ChannelMessage {
    std::uint64_t webview;
    std::uint32_t channel;
    std::uint64_t index;
    std::string message;
    bool end;
  };

  shell::StateRegistry& state() override { return state_; }
  const config::GeneratedContext& context() const override {
    throw std::logic_error("no configuration in tests");
  }
  void emit(std::string_view, std::string) override {}
  void channel_send(std::uint64_t webview, std::uint32_t channel, std::uint64_t index, std::string message,
                    bool end) override {
    std::lock_guard lock(mutex_);
    channel_messages.push_back({webview, channel, index, std::move(message), end});
  }
  void run_on_main(std::function<void()> work) override { work(); }
  bool run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds) override {
    work();
    return true;
  }
  bool on_main_thread() const override { return true; }
  Result<std::filesystem::path> app_data_dir() override { return fail("no data folder in tests"); }
  Result<std::filesystem::path> app_log_dir() override { return fail("no log folder in tests"); }
  void request_exit(int) override {}

  std::mutex mutex_;
  std::vector<ChannelMessage> channel_messages;

 private:
  shell::StateRegistry state_;
};

// One request with a JSON payload given as text (parsed the way the shell
// parses arguments: a repeated key keeps its last value).
struct Call {
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  shell::CommandRequest request;

  Call(std::string name, shell::CommandPayload payload) {
    request.command = std::move(name);
    request.payload = std::move(payload);
    request.webview = {"main", 1};
    request.app = app;
    request.responder = std::make_shared<shell::CommandResponder>(sink);
  }
  static Call json(std::string name, std::string_view args_json) {
    return Call(std::move(name), boost::json::parse(args_json));
  }
  static Call bytes(std::string name, shell::Bytes b) { return Call(std::move(name), std::move(b)); }
};

}  // namespace quenza::testing
