// What the program hands the webview shell before the application exists:
// hooks, platform services, shared state and the command handler, in the
// order given. The platform (src/shell/gtk/) builds the application from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/result.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"
#include "shell_api/state_registry.h"

namespace quenza::config {
struct GeneratedContext;
}

namespace quenza::shell {

enum class PageLoadEvent { Started, Finished };

struct PageLoadNotice {
  PageLoadEvent event = PageLoadEvent::Started;
  std::string url;
};

enum class RunEvent { Ready, ExitRequested, Exit };

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, StateChanged };

struct WindowEvent {
  WindowEventKind kind;
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels, for moves and resizes
};

using PageLoadHook = std::function<void(AppHandle&, const WebviewRef&, const PageLoadNotice&)>;
using WindowEventListener = std::function<void(AppHandle&, std::string_view label, const WindowEvent&)>;
using SetupHook = std::function<Result<void>(AppHandle&)>;
using CommandHandler = std::function<bool(CommandRequest&)>;
using NotFoundMessage = std::function<std::string(std::string_view command)>;
using RunEventCallback = std::function<void(AppHandle&, RunEvent)>;

// A platform service: its name (as in "plugin:{name}|...") and the scripts it
// adds to every page.
struct PlatformService {
  std::string name;
  std::vector<std::string> page_scripts;
};

class AppBuilder {
 public:
  AppBuilder() : state_(std::make_shared<StateRegistry>()) {}

  AppBuilder& on_page_load(PageLoadHook hook);
  AppBuilder& plugin(PlatformService service);
  AppBuilder& on_window_event(WindowEventListener listener);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(CommandHandler handler, NotFoundMessage not_found);

  // Registers shared state. A second value of one type is an error of the
  // build, which names the type.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    if (!state_->manage<T>(std::move(value)) && !error_)
      error_ = "state for type '" + type_name(typeid(T)) + "' is already being managed";
    return *this;
  }

  // The first error met while building, if any.
  const std::optional<std::string>& error() const { return error_; }

  const std::vector<PageLoadHook>& page_load_hooks() const { return page_load_hooks_; }
  const std::vector<PlatformService>& services() const { return services_; }
  const std::vector<WindowEventListener>& window_listeners() const { return window_listeners_; }
  const SetupHook& setup_hook() const { return setup_; }
  const CommandHandler& command_handler() const { return handler_; }
  const NotFoundMessage& not_found_message() const { return not_found_; }
  std::shared_ptr<StateRegistry> state() const { return state_; }

  static std::string type_name(const std::type_info& type);

 private:
  std::vector<PageLoadHook> page_load_hooks_;
  std::vector<PlatformService> services_;
  std::vector<WindowEventListener> window_listeners_;
  SetupHook setup_;
  CommandHandler handler_;
  NotFoundMessage not_found_;
  std::shared_ptr<StateRegistry> state_;
  std::optional<std::string> error_;
};

// The application the platform built; `run` runs the event loop on the
// calling (main) thread and ends the process when the loop ends.
class Application {
 public:
  virtual ~Application() = default;
  [[noreturn]] virtual void run(RunEventCallback callback) = 0;
};

using PlatformBuilder = std::function<Result<std::unique_ptr<Application>>(
    AppBuilder builder, std::shared_ptr<const config::GeneratedContext> context,
    std::vector<std::string> args)>;

}  // namespace quenza::shell
