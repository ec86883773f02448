// The pull's command for the page.
#pragma once

#include "cloud/sync/pull/pull_state.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "shell_api/command_request.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::sync {

// The pull's context for a request: its application's data roots and
// events, the session's token, the configured backend.
PullContext pull_context_of(const shell::CommandRequest& request);

// The guarded pull for a caller that has no use for its result (the
// realtime fallback): the conflicts it met still reach the page, by the
// "sync-conflicts" event.
runtime::Task<Result<void>> run_unanswered_pull(const shell::CommandRequest& request);

void register_sync_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::cloud::sync
