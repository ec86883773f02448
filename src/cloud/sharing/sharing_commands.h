// The sharing commands for the page: board shares, share links, boards
// shared with the user and the web address share links open at.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::sharing {
void register_sharing_commands(lib::HandlerRegistry& registry);
}
