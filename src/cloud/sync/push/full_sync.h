// One complete two-way sync of the signed-in user's boards: queued deletes,
// the pull, the pending sort keys and the uploads of the changed boards,
// under the process-wide sync guard.
#pragma once

#include <string_view>

#include "cloud/sync/pull/pull_run.h"
#include "cloud/sync/push/push_environment.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

runtime::Task<Result<SyncResult>> run_full_sync(const PushEnvironment& env);

// The command's body: the guard, the run, the connectivity state and the
// attempt log.
runtime::Task<Result<SyncResult>> sync_all(const PushEnvironment& env);

}  // namespace quenza::cloud::sync
