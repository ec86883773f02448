// The program's command registry: every subsystem's handlers, joined once,
// and the dispatcher entry points that use it.
#pragma once

#include <memory>

#include "lib/dispatch.h"
#include "lib/handlers.h"
#include "shell_api/command_request.h"

namespace quenza::app {

// Every subsystem's registration, in one place.
void register_all_handlers(lib::HandlerRegistry& registry);

// The registry the program dispatches with (register_all_handlers, once).
std::shared_ptr<const lib::HandlerRegistry> default_handlers();

// dispatch_command_with the program's registry; what the shell calls.
bool dispatch_command(shell::CommandRequest& request);

// spawn_command_task with the program's registry.
void spawn_command_task(shell::CommandRequest request, const lib::Command& command);

}  // namespace quenza::app
