// The push side's commands for the page: sync_all, sync_to_cloud and
// resolve_conflict.
#pragma once

#include "cloud/sync/push/push_environment.h"
#include "shell_api/command_request.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::sync {

// The environment of a command request: its application's data roots and
// events, the session's token and user, the configured backend.
PushEnvironment push_environment_of(const shell::CommandRequest& request);

void register_push_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::cloud::sync
