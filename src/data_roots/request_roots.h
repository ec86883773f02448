// The data roots of the application a command request came from.
#pragma once

#include "data_roots/data_roots.h"
#include "shell_api/command_request.h"

namespace quenza::data_roots {

// Resolves the app data folder through the request's application when asked;
// a request without one fails with "no application".
DataRoots roots_of(const shell::CommandRequest& request);

}  // namespace quenza::data_roots
