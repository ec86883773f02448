// What the rest of the program may ask of the webview application shell.
// The GTK/WebKit implementation lives in this folder; tests use fakes, so
// nothing outside src/shell/ needs a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell_api/state_registry.h"

namespace quenza::config {
struct GeneratedContext;
struct WindowConfig;
}

namespace quenza::shell {

class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  virtual StateRegistry& state() = 0;
  virtual const config::GeneratedContext& context() const = 0;

  // Sends the event `name` with the JSON text `payload_json` to every page
  // listener of that event. Callable from any thread.
  virtual void emit(std::string_view name, std::string payload_json) = 0;

  // Sends one message to a callback channel that the page opened (its id from
  // "__CHANNEL__:{id}"). `index` orders deliveries; `end` closes the channel.
  virtual void channel_send(std::uint64_t webview_id, std::uint32_t channel_id,
                            std::uint64_t index, std::string message_json, bool end) = 0;

  // Runs `work` on the main (GTK) thread without waiting.
  virtual void run_on_main(std::function<void()> work) = 0;
  // Runs `work` on the main thread and waits for it, at most `timeout`.
  // Returns false when the main thread did not run it in time (the work may
  // still run later) or when called from the main thread itself would
  // deadlock; on the main thread it runs `work` inline and returns true.
  virtual bool run_on_main_and_wait(std::function<void()> work,
                                    std::chrono::milliseconds timeout) = 0;
  virtual bool on_main_thread() const = 0;

  // The application's data and log folders (created when missing).
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual Result<std::filesystem::path> app_log_dir() = 0;

  // Ends the event loop (the final exit follows).
  virtual void request_exit(int code) = 0;

  // The shell's windows; main thread only. The defaults describe a handle
  // without windows (what test fakes need); the GTK shell overrides them.
  // Builds the window (and its webview, which starts loading the entry's
  // page) hidden unless the entry says visible.
  virtual Result<void> create_window(const config::WindowConfig& entry) {
    return fail("this application has no windows");
  }
  virtual bool has_window(std::string_view label) const { return false; }
  virtual Result<bool> window_is_minimized(std::string_view label) {
    return fail("no window " + std::string(label));
  }
  virtual Result<void> unminimize_window(std::string_view label) {
    return fail("no window " + std::string(label));
  }
  virtual Result<void> show_window(std::string_view label) {
    return fail("no window " + std::string(label));
  }
  virtual void show_all_windows() {}
};

}  // namespace quenza::shell
