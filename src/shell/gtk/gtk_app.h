// Private to the GTK shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/generated_context.h"
#include "shell_api/app_builder.h"
#include "shell_api/app_handle.h"
#include "shell/event_listeners.h"
#include "shell_api/platform_services.h"
#include "shell/shell_commands.h"

namespace quenza::shell::gtk {

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::uint64_t webview_id = 0;
  // The last geometry reported, so moves and resizes are told apart.
  int x = 0, y = 0, width = 0, height = 0;
  bool configured = false;
};

class GtkApp final : public AppHandle {
 public:
  GtkApp(AppBuilder builder, std::shared_ptr<const config::GeneratedContext> context,
         bool automation, bool test_hooks, std::vector<std::string> args);
  ~GtkApp() override;

  Result<void> init();

  // AppHandle
  StateRegistry& state() override { return *state_; }
  const config::GeneratedContext& context() const override { return *context_; }
  void emit(std::string_view name, std::string payload_json) override;
  void channel_send(std::uint64_t webview_id, std::uint32_t channel_id, std::uint64_t index,
                    std::string message_json, bool end) override;
  void run_on_main(std::function<void()> work) override;
  bool run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds timeout) override;
  bool on_main_thread() const override;
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> app_log_dir() override;
  void request_exit(int code) override;
  // Ends the loop like request_exit and starts the program again after the
  // final exit.
  void request_relaunch();
  Result<void> create_window(const config::WindowConfig& entry) override;
  bool has_window(std::string_view label) const override;
  Result<bool> window_is_minimized(std::string_view label) override;
  Result<void> unminimize_window(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  void show_all_windows() override;
  // Shows, de-iconifies and raises the main window (a later start on this
  // data folder asked for it).
  void present_main_window();

  // Runs the setup hook and the event loop; ends the process.
  [[noreturn]] void run(RunEventCallback callback);

  // For the scheme handler and the signal handlers.
  const ShellWindow* window_for_webview(WebKitWebView* view) const;
  const ShellWindow* find_window(std::string_view label) const;
  // Test hooks are on only under --automation with QUENZA_TEST_HOOKS=1.
  bool test_hooks() const { return test_hooks_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<std::string>& script_hashes() const { return script_hashes_; }
  void dispatch(CommandRequest& request);
  void page_load(ShellWindow& window, WebKitLoadEvent event);
  void window_event(const ShellWindow& window, const WindowEvent& event);
  // A close request of the main window goes to the page when it listens to
  // kCloseRequestedEvent; true when it did, and the window then stays open.
  bool hand_close_to_page(const ShellWindow& window);
  void open_externally(const std::string& uri);
  void evaluate_in(std::uint64_t webview_id, std::string script);
  void automation_started(WebKitAutomationSession* session);
  WebKitWebView* main_webview() const;

 private:
  WebKitUserContentManager* make_content_manager(const std::string& label);

  AppBuilder builder_;
  std::shared_ptr<StateRegistry> state_;
  std::shared_ptr<const config::GeneratedContext> context_;
  bool automation_;
  bool test_hooks_;
  std::thread::id main_thread_;
  std::string invoke_key_;
  std::vector<std::string> script_hashes_;
  EventListeners listeners_;
  ImageResources images_;
  std::unique_ptr<Clipboard> clipboard_;
  ShellServices services_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::uint64_t next_webview_id_ = 1;
  std::atomic<int> exit_code_{0};
  std::atomic<std::uint64_t> main_webview_id_{0};
  std::atomic<bool> relaunch_{false};
  std::vector<std::string> args_;
  // The installed executable as it was at start: an update renames a new
  // file over it, and the relaunch must start that one, not this process's
  // own (by then unlinked) image.
  std::string executable_;
};

// The app scheme: assets and commands.
void register_app_scheme(GtkApp& app, WebKitWebContext* context);

// Reports files dragged onto the webview to the page as events.
void enable_file_drop(GtkApp& app, WebKitWebView* view);

// Lets placement memory find the shell's windows (shared state).
void register_placement_windows(GtkApp& app);

// The window, process and dialog services' commands.
bool run_native_command(GtkApp& app, CommandRequest& request);

// The desktop clipboard.
std::unique_ptr<Clipboard> make_clipboard();

// Answers later starts on this data folder (the instance lock in the shared
// state, when there is one).
void watch_hand_overs(GtkApp& app);

// Window shapes, click-through and the export save dialog (shared state).
void register_window_services(GtkApp& app);

}  // namespace quenza::shell::gtk
