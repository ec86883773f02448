// What the offline queue commands do to offline_queue.json: queue an
// operation (merging into a pending one of the same kind), record the
// outcome of an attempt, list, count, remove and clear operations, and the
// summary and limits. The queue only records; nothing here sends anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "offline_queue/queue_file.h"
#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::offline_queue {

inline constexpr std::size_t kMaxQueueSize = 1000;
inline constexpr std::int32_t kMaxRetryCount = 10;
inline constexpr std::uint32_t kOfflineFailureThreshold = 3;

using Clock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point system_now();

struct QueueRequest {
  std::string operationType;
  std::string boardId;
  std::optional<std::string> elementId;
  boost::json::value data;
};

// The id of the operation that now holds the request's data: a new one, or
// the pending operation of the same type, board and element it was merged
// into.
Result<std::string> queue_operation(const data_roots::DataRoots& roots, const QueueRequest& request,
                                    const Clock& now = system_now);
Result<void> update_operation_status(const data_roots::DataRoots& roots, const std::string& operation_id,
                                     const std::string& status, const std::optional<std::string>& error,
                                     const Clock& now = system_now);
Result<void> remove_operation(const data_roots::DataRoots& roots, const std::string& operation_id,
                              const Clock& now = system_now);
// How many operations were removed.
Result<std::size_t> clear_queue(const data_roots::DataRoots& roots);

Result<std::vector<OfflineOperation>> pending_operations(const data_roots::DataRoots& roots);
Result<std::size_t> pending_count(const data_roots::DataRoots& roots);
// Failed operations with fewer than kMaxRetryCount failures whose
// nextRetryAt has come.
Result<std::vector<OfflineOperation>> retry_ready_operations(const data_roots::DataRoots& roots,
                                                             const Clock& now = system_now);

struct OfflineQueueSummary {
  std::uint64_t successCount = 0;
  std::uint64_t failureCount = 0;
  std::uint64_t conflictCount = 0;
  std::uint64_t remainingCount = 0;
  std::vector<std::string> errors;
};
Result<OfflineQueueSummary> queue_summary(const data_roots::DataRoots& roots);
std::string summary_json(const OfflineQueueSummary& summary);
std::string config_json();

// Seconds to wait after a failure that raised the retry count to `count`.
std::int64_t retry_delay_seconds(std::int32_t count);

// The nine queue commands and the three connectivity commands.
void register_offline_queue_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::offline_queue
