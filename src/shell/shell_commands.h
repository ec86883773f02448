// Routing of one command request: the shell's own platform-service commands
// ("plugin:{service}|{command}") are answered here, everything else goes to
// the application's dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_args/declaration.h"
#include "shell_api/app_builder.h"
#include "shell_api/command_request.h"
#include "shell/event_listeners.h"
#include "shell_api/platform_services.h"
#include "shell/updater_service.h"

namespace quenza::shell {

struct ShellServices {
  EventListeners* listeners = nullptr;
  std::string version;
  std::string product_name;
  std::string identifier;
  // Opens a URL with the desktop's handler (already checked against the scope).
  std::function<void(const std::string& url)> open_url;
  // The commands under "plugin:test|" exist only when the app runs under
  // automation with QUENZA_TEST_HOOKS=1.
  bool test_hooks = false;
  // The file system, clipboard and image services.
  PlatformServices platform;
  // The services that need the windowing system (window, dialog, process):
  // true when the command was one of theirs and is answered.
  std::function<bool(CommandRequest&)> native_command;
  // The application updater; none: its commands answer that it is missing.
  std::shared_ptr<UpdaterService> updater;
};

// Answers every request: through the shell's own commands, through the
// dispatcher, or with the not-found message when the dispatcher declines it.
// A handler that throws is answered with the exception's text.
void route_command(CommandRequest& request, const ShellServices& services,
                   const CommandHandler& dispatch, const NotFoundMessage& not_found);

// "plugin:" names only; answers every one of them: refused by the permission
// tables, run, or (granted but not built yet) answered as not available.
void handle_plugin_command(CommandRequest& request, const ShellServices& services);

// Every "plugin:" command the page may call, with its arguments, for the
// page's command map (the test commands are not the page's).
std::vector<command_args::CommandDeclaration> plugin_command_declarations();

// The process's start, in milliseconds since the epoch (from /proc), or -1.
std::int64_t process_start_epoch_ms();

}  // namespace quenza::shell
