// The application's command dispatcher: the only door from the front end into
// the application's own code. The shell hands it every request whose name does
// not begin with "plugin:".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell_api/command_request.h"

namespace quenza::lib {

class HandlerRegistry;
struct Command;

// The shell's answer to a name that dispatch_command declined.
std::string command_not_found_message(std::string_view command);

// True when the name is one of the registry's commands (the dispatcher has
// then taken charge of answering). False when it is not; the request is left
// unanswered and the shell answers that the command was not found. The
// program's own registry is wired in by app/register_handlers.h.
bool dispatch_command_with(shell::CommandRequest& request, std::shared_ptr<const HandlerRegistry> handlers);

// Moves the request into a detached task on the runtime, which reads the
// arguments, runs the handler and answers. Returns at once.
void spawn_command_task(shell::CommandRequest request, const Command& command,
                        std::shared_ptr<const HandlerRegistry> handlers);

}  // namespace quenza::lib
