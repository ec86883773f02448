/*
 * Wraps a sync's conflicts in one JSON object and hands it to the event sink, if there is one.
 */
#include "cloud/sync/conflicts/conflict_events.h"

#include <exception>

#include "json/writer.h"
#include "logging/log.h"

namespace quenza::cloud::sync {

std::string sync_conflicts_payload(const std::vector<SyncConflict>& conflicts) {
  json::Writer w;
  w.begin_object();
  w.key("conflicts");
  w.begin_array();
  // Each conflict is already serialized JSON, so it goes in raw; written as a string it would be
  // quoted and escaped.
  for (const auto& conflict : conflicts) w.raw_value(serialize_sync_conflict(conflict));
  w.end_array();
  w.end_object();
  return w.take();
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
