// The platform services' commands the shell runs itself beyond events,
// logging and the version: reading a file the user chose
// ("plugin:fs|read_file"), the clipboard ("plugin:clipboard-manager|…") and
// the image resources it hands out ("plugin:image|size", "rgba").
#pragma once

#include <vector>

#include "command_args/declaration.h"
#include "shell_api/command_request.h"
#include "shell_api/platform_services.h"

namespace quenza::shell {

// Runs one granted platform command of the file system, clipboard or image
// services; false when the command is none of them.
bool run_platform_service_command(CommandRequest& request, const PlatformServices& services);

// Those commands with their arguments, for the page's command map.
std::vector<command_args::CommandDeclaration> platform_command_declarations();

}  // namespace quenza::shell
