// The application's command dispatcher: the only door from the front end into
// the application's own code. The shell hands it every request whose name does
// not begin with "plugin:".
#pragma once

#include "shell/command_request.h"

namespace quenza::lib {

// True when the name is one of the application's commands (the dispatcher has
// then taken charge of answering). False when it is not; the request is left
// unanswered and the shell answers that the command was not found.
bool dispatch_command(shell::CommandRequest& request);

}  // namespace quenza::lib
