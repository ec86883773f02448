// The command `apply_remote_change`.
#pragma once

#include "cloud/realtime/remote_change.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::realtime {

// Installed once by the composition root before the page runs.
void set_remote_pull_services(RemotePullServices services);

void register_remote_change_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::cloud::realtime
