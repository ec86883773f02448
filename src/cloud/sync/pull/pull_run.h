// The pull: every board changed or created in the cloud since the last pull
// brought onto this device, with the board list, the sync state and the
// sync result kept consistent. One run at a time, and never beside a sync
// of a single board.
#pragma once

#include <string_view>

#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kSyncBusy =
    "Sync already in progress or individual boards are being synced";

// The pull itself, for callers that already hold the global sync guard (the
// full sync). An error means the run stopped; what it had written stays,
// and the watermark did not move. Board-level failures are item errors in
// the result. Blocks: run it on the blocking pool.
Result<SyncResult> sync_download(const PullContext& ctx);
runtime::Task<Result<SyncResult>> sync_download_task(PullContext ctx);

// The pull under the global sync guard, refused with kSyncBusy while another
// global sync runs or a board is claimed; feeds the connectivity state and
// the attempt log.
runtime::Task<Result<SyncResult>> run_guarded_pull(PullContext ctx);

}  // namespace quenza::cloud::sync
