#include "cloud/sync/conflicts/conflict_events.h"

#include <exception>

#include "logging/log.h"

namespace quenza::cloud::sync {

std::string sync_conflicts_payload(const std::vector<SyncConflict>& conflicts) {
  std::string out = "{\"conflicts\":[";
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    if (i) out += ',';
    out += serialize_sync_conflict(conflicts[i]);
  }
  return out + "]}";
}

void emit_sync_conflicts(const EventSink& emit, const std::vector<SyncConflict>& conflicts) {
  if (!emit || conflicts.empty()) return;
  try {
    emit(kSyncConflictsEvent, sync_conflicts_payload(conflicts));
  } catch (const std::exception& e) {
    log::warn("app_lib::cloud::sync", "Failed to emit sync-conflicts event: {}", e.what());
  }
}

}  // namespace quenza::cloud::sync
