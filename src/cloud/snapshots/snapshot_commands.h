// The page's snapshot commands: a board's snapshots, and one snapshot with
// its content, read through the backend's procedures of the same names.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::snapshots {
void register_snapshot_commands(lib::HandlerRegistry& registry);
}
