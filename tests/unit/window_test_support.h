// Fakes shared by the window-feature tests: an application handle with a real
// state registry and a data folder of its own, and a scratch folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "shell_api/app_handle.h"
#include "shell_api/state_registry.h"

namespace quenza::testing_support {

// Owns a folder under the system's temporary folder: made on construction and removed, with its
// contents, on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    // Two random numbers in the name keep test runs from sharing a folder.
    path_ = std::filesystem::temp_directory_path() /
            ("quenza-window-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code form reports a failed removal instead of throwing from the destructor; the
    // error is dropped.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakeApp : public shell::AppHandle {
 public:
  // An empty path stands for an app without a data folder.
  explicit FakeApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  shell::StateRegistry& state() override { return state_; }
  // No context exists here, so code that asks for one ends the test program.
  const config::GeneratedContext& context() const override { std::abort(); }
  void emit(std::string_view, std::string) override {}
  void channel_send(std::uint64_t, std::uint32_t, std::uint64_t, std::string, bool) override {}
  // Runs the work before returning; a test that needs it delayed overrides this.
  void run_on_main(std::function<void()> work) override { work(); }
  bool run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds) override {
    // The work is done by the return, so the timeout plays no part.
    work();
    return true;
  }
  bool on_main_thread() const override { return true; }
  Result<std::filesystem::path> app_data_dir() override {
    if (data_dir_.empty()) return fail("Failed to get app data directory: none");
    return data_dir_;
  }
  Result<std::filesystem::path> app_log_dir() override { return data_dir_ / "logs"; }
  void request_exit(int) override {}

 private:
  std::filesystem::path data_dir_;
  shell::StateRegistry state_;
};

}  // namespace quenza::testing_support
