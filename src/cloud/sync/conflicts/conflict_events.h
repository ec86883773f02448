// The "sync-conflicts" event: the conflicts of a sync whose answer no page
// call reads (the pull a realtime notice falls back on), so that the page
// lists them like those of the syncs it runs itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud/sync/sync_progress.h"
#include "cloud/sync/sync_result.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kSyncConflictsEvent = "sync-conflicts";

// {"conflicts":[...]} with each conflict in its sync-result form.
std::string sync_conflicts_payload(const std::vector<SyncConflict>& conflicts);

// Sends the event when there is a conflict to tell; a failure is only logged.
void emit_sync_conflicts(const EventSink& emit, const std::vector<SyncConflict>& conflicts);

}  // namespace quenza::cloud::sync
