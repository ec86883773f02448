// The "sync-progress" event that drives the page's progress display.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenza::cloud::sync {

inline constexpr std::string_view kSyncProgressEvent = "sync-progress";

// {"phase","current","total"[,"currentItem"]} in that order.
std::string sync_progress_payload(std::string_view phase, std::uint64_t current,
                                  std::uint64_t total,
                                  const std::optional<std::string>& current_item);

using EventSink = std::function<void(std::string_view name, std::string payload)>;

// Sends the event; a failure is only logged. Nothing when `emit` is empty.
void emit_sync_progress(const EventSink& emit, std::string_view phase, std::uint64_t current,
                        std::uint64_t total, const std::optional<std::string>& current_item);

}  // namespace quenza::cloud::sync
