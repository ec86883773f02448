/*
 * Builds the progress payload and hands it to the page's event sink, so that a sync run can go on
 * when the event cannot be delivered.
 */
#include "cloud/sync/sync_progress.h"

#include <exception>

#include "json/writer.h"
#include "logging/log.h"

namespace quenza::cloud::sync {

std::string sync_progress_payload(std::string_view phase, std::uint64_t current,
                                  std::uint64_t total,
                                  const std::optional<std::string>& current_item) {
  json::Writer w;
  w.begin_object();
  w.key("phase");
  w.string(phase);
  w.key("current");
  w.uinteger(current);
  w.key("total");
  w.uinteger(total);
  // Without an item the key is left out, not written as null.
  if (current_item) {
    w.key("currentItem");
    w.string(*current_item);
  }
  w.end_object();
  return w.take();
}

void emit_sync_progress(const EventSink& emit, std::string_view phase, std::uint64_t current,
                        std::uint64_t total, const std::optional<std::string>& current_item) {
  if (!emit) return;
  // The payload is built inside the try as well, so an exception from either step ends as a
  // warning.
  try {
    emit(kSyncProgressEvent, sync_progress_payload(phase, current, total, current_item));
  } catch (const std::exception& e) {
    log::warn("app_lib::cloud::sync", "Failed to emit sync-progress event: {}", e.what());
  }
}

}  // namespace quenza::cloud::sync
