#include "cloud/sync/sync_progress.h"

#include <exception>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "logging/log.h"

namespace quenza::cloud::sync {

std::string sync_progress_payload(std::string_view phase, std::uint64_t current,
                                  std::uint64_t total,
                                  const std::optional<std::string>& current_item) {
  std::string out = "{\"phase\":" + boost::json::serialize(boost::json::string(phase));
  out += ",\"current\":" + std::to_string(current);
  out += ",\"total\":" + std::to_string(total);
  if (current_item) out += ",\"currentItem\":" + boost::json::serialize(boost::json::string(*current_item));
  out += "}";
  return out;
}

void emit_sync_progress(const EventSink& emit, std::string_view phase, std::uint64_t current,
                        std::uint64_t total, const std::optional<std::string>& current_item) {
  if (!emit) return;
  try {
    emit(kSyncProgressEvent, sync_progress_payload(phase, current, total, current_item));
  } catch (const std::exception& e) {
    log::warn("app_lib::cloud::sync", "Failed to emit sync-progress event: {}", e.what());
  }
}

}  // namespace quenza::cloud::sync
