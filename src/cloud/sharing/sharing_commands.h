// The sharing commands for the page: board shares, share links, boards
// shared with the user and the web address share links open at.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

#include "cloud/sharing/shared_with_me.h"

namespace quenza::cloud::sharing {
// `as_local` converts a board opened from "Shared with me" as the pull would.
void register_sharing_commands(lib::HandlerRegistry& registry, LocalBoardWriter as_local);
}
