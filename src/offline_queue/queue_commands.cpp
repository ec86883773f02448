/*
 * Keeps the offline queue as one file that is loaded whole, changed in memory and saved whole. The
 * changing calls take the queue lock first and hold it through the save; they check what they can
 * of their arguments before that, so a bad request never waits for the lock. The listing and
 * counting calls load the queue and pick operations by status without saving. Failed attempts
 * drive the retry cycle: update_operation_status raises the count and sets the next time, and
 * retry_ready_operations later selects by both.
 */
#include "offline_queue/queue_commands.h"

#include <charconv>

#include "core/rfc3339.h"
#include "json/json.h"
#include "logging/format.h"
#include "security/security.h"
#include "storage/ids_and_time.h"
#include "files/log.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace quenza::offline_queue {
namespace {

constexpr std::string_view kTarget = "app_lib::cloud::offline_queue";

// The operation type is read as the contents of a JSON string, so an escaped
// spelling of a name is that name, and a quote or a control character is no
// name at all.
std::optional<OfflineOperationType> read_operation_type(const std::string& text) {
  std::string quoted = "\"" + text + "\"";
  auto doc = json::parse_strict(quoted);
  if (!doc || !doc->root().is_string()) return std::nullopt;
  return operation_type_named(doc->root().string());
}

bool same_element(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent ids match, so operations on a whole board can merge with each other but not with
  // one on an element. Once the first test has passed, a set `a` means `b` is set too.
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

template <class F>
auto count_if_status(const OfflineQueue& q, F pred) {
  std::uint64_t n = 0;
  for (const auto& op : q.operations)
    if (pred(op.status)) ++n;
  return n;
}

}  // namespace

system_clock::time_point system_now() { return system_clock::now(); }

std::int64_t retry_delay_seconds(std::int32_t count) {
  static constexpr std::int64_t kDelays[] = {5, 5, 30, 120, 600};
  // The first failure raises the count to 1 and waits 5 seconds; counts 2, 3 and 4 wait 30, 120
  // and 600. Any count outside the table, negative ones included, waits an hour.
  return count >= 0 && count <= 4 ? kDelays[count] : 3600;
}

Result<std::string> queue_operation(const data_roots::DataRoots& roots, const QueueRequest& r, const Clock& now) {
  if (!security::matches_identifier_pattern(r.boardId)) return fail("Invalid board ID format");
  if (r.elementId && !security::matches_identifier_pattern(*r.elementId)) return fail("Invalid element ID format");
  std::string new_id = storage::new_uuid_v4();
  auto type = read_operation_type(r.operationType);
  if (!type) return fail("Invalid operation type: " + r.operationType);
  std::string created_at = storage::rfc3339_utc(now());

  // Held until return. Without it, two requests could load the same queue and the later save would
  // drop the other's change.
  auto lock = TRY(lock_offline_queue());
  fs::path path = TRY(offline_queue_path(roots));
  OfflineQueue q = TRY(load_offline_queue_at(path));
  // Operations of every status count towards the limit, and the test comes before the search for a
  // merge: at 1000 entries even a request that matches a pending operation is refused.
  if (q.operations.size() >= kMaxQueueSize)
    return fail(format("Offline queue is full (max {} operations)", kMaxQueueSize));

  std::string answer;
  // Points into the vector, so nothing may be added to the queue while it is in use; only the
  // other branch appends.
  OfflineOperation* merged = nullptr;
  for (auto& op : q.operations)
    if (op.status == OfflineOperationStatus::Pending && op.operationType == *type && op.boardId == r.boardId &&
        same_element(op.elementId, r.elementId)) {
      merged = &op;
      break;
    }
  if (merged) {
    // The data is replaced whole, not combined. The operation keeps its id and its place in the
    // queue, but its creation time moves to this request's, and the id made above goes unused.
    merged->data = r.data;
    merged->createdAt = created_at;
    answer = merged->id;
    files::log::info(kTarget, format("Updated existing operation {} in queue", merged->id));
  } else {
    OfflineOperation op;
    op.id = new_id;
    op.operationType = *type;
    op.boardId = r.boardId;
    op.elementId = r.elementId;
    op.data = r.data;
    op.createdAt = created_at;
    q.operations.push_back(std::move(op));
    answer = new_id;
    files::log::info(kTarget, format("Queued new operation {}", new_id));
  }
  q.lastModified = storage::rfc3339_utc(now());
  // The id is returned only after the save has succeeded; otherwise the caller gets the save's
  // error.
  TRY(save_offline_queue_at(path, q));
  return answer;
}

Result<void> update_operation_status(const data_roots::DataRoots& roots, const std::string& operation_id,
                                     const std::string& status, const std::optional<std::string>& error,
                                     const Clock& now) {
  auto new_status = operation_status_named(status);
  if (!new_status) return fail("Invalid status: " + status);
  auto lock = TRY(lock_offline_queue());
  fs::path path = TRY(offline_queue_path(roots));
  OfflineQueue q = TRY(load_offline_queue_at(path));
  OfflineOperation* found = nullptr;
  for (auto& op : q.operations)
    if (op.id == operation_id) {
      found = &op;
      break;
    }
  if (!found) return fail("Operation not found: " + operation_id);
  found->status = *new_status;
  // Overwritten on each update, so an update without an error removes the earlier text.
  found->lastError = error;
  // Other statuses leave the retry count and the next retry time as they were; going back to
  // Pending does not restart the count.
  if (*new_status == OfflineOperationStatus::Failed) {
    // Saturating: a count at the top of the range stays there rather than
    // wrapping round to a negative count that would look retryable.
    if (found->retryCount < INT32_MAX) ++found->retryCount;
    // Uses the count after the increment: an operation failing for the second time has count 2 and
    // is due in 30 seconds.
    found->nextRetryAt = storage::rfc3339_utc(now() + seconds(retry_delay_seconds(found->retryCount)));
  }
  q.lastModified = storage::rfc3339_utc(now());
  return save_offline_queue_at(path, q);
}

Result<void> remove_operation(const data_roots::DataRoots& roots, const std::string& operation_id, const Clock& now) {
  auto lock = TRY(lock_offline_queue());
  fs::path path = TRY(offline_queue_path(roots));
  OfflineQueue q = TRY(load_offline_queue_at(path));
  auto removed = std::erase_if(q.operations, [&](const OfflineOperation& op) { return op.id == operation_id; });
  // Returns before the save, so an unknown id leaves the file untouched.
  if (removed == 0) return fail("Operation not found: " + operation_id);
  q.lastModified = storage::rfc3339_utc(now());
  TRY(save_offline_queue_at(path, q));
  files::log::info(kTarget, format("Removed operation {} from queue", operation_id));
  return ok();
}

Result<std::size_t> clear_queue(const data_roots::DataRoots& roots) {
  auto lock = TRY(lock_offline_queue());
  fs::path path = TRY(offline_queue_path(roots));
  OfflineQueue q = TRY(load_offline_queue_at(path));
  // Taken before the save puts a default queue in the file, since the count is the answer.
  std::size_t n = q.operations.size();
  TRY(save_offline_queue_at(path, default_offline_queue()));
  files::log::info(kTarget, format("Cleared {} operations from queue", n));
  return n;
}

Result<std::vector<OfflineOperation>> pending_operations(const data_roots::DataRoots& roots) {
  OfflineQueue q = TRY(load_offline_queue(roots));
  std::vector<OfflineOperation> out;
  for (auto& op : q.operations)
    if (op.status == OfflineOperationStatus::Pending) out.push_back(std::move(op));
  return out;
}

Result<std::size_t> pending_count(const data_roots::DataRoots& roots) {
  OfflineQueue q = TRY(load_offline_queue(roots));
  return static_cast<std::size_t>(
      count_if_status(q, [](OfflineOperationStatus s) { return s == OfflineOperationStatus::Pending; }));
}

Result<std::vector<OfflineOperation>> retry_ready_operations(const data_roots::DataRoots& roots, const Clock& now) {
  OfflineQueue q = TRY(load_offline_queue(roots));
  // Read once, so that all operations are measured against the same instant.
  auto at = now();
  std::vector<OfflineOperation> out;
  for (auto& op : q.operations) {
    // With a limit of 10, an operation with 9 failures can still be retried and one with 10
    // cannot. It stays in the queue until it is removed or its status changes.
    if (op.status != OfflineOperationStatus::Failed || op.retryCount > kMaxRetryCount - 1) continue;
    // A missing or unreadable time skips just this operation with a log line; the rest of the list
    // is still returned.
    if (!op.nextRetryAt) {
      files::log::warn(kTarget, format("Operation {} has status Failed but no next_retry_at", op.id));
      continue;
    }
    auto when = core::read_rfc3339_instant(*op.nextRetryAt);
    if (!when) {
      files::log::error(kTarget, format("Invalid next_retry_at for operation {}: {}", op.id, when.message()));
      continue;
    }
    if (*when <= at) out.push_back(std::move(op));
  }
  return out;
}

Result<OfflineQueueSummary> queue_summary(const data_roots::DataRoots& roots) {
  OfflineQueue q = TRY(load_offline_queue(roots));
  OfflineQueueSummary s;
  for (const auto& op : q.operations) {
    switch (op.status) {
      case OfflineOperationStatus::Completed: ++s.successCount; break;
      case OfflineOperationStatus::Failed:
        ++s.failureCount;
        // A failure without a message is counted but adds no entry, so the list can be shorter
        // than failureCount.
        if (op.lastError) s.errors.push_back(format("[{}] {}", op.id, *op.lastError));
        break;
      case OfflineOperationStatus::Conflicted: ++s.conflictCount; break;
      // Takes in Pending and any other status not named above.
      default: ++s.remainingCount; break;
    }
  }
  return s;
}

std::string summary_json(const OfflineQueueSummary& s) {
  json::Writer w;
  w.begin_object();
  w.key("completed");
  // A constant: it stays true even when remainingCount is above zero.
  w.boolean(true);
  w.key("successCount");
  w.uinteger(s.successCount);
  w.key("failureCount");
  w.uinteger(s.failureCount);
  w.key("conflictCount");
  w.uinteger(s.conflictCount);
  w.key("remainingCount");
  w.uinteger(s.remainingCount);
  w.key("errors");
  w.begin_array();
  for (const auto& e : s.errors) w.string(e);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string config_json() {
  json::Writer w;
  w.begin_object();
  w.key("maxQueueSize");
  w.uinteger(kMaxQueueSize);
  w.key("maxRetryCount");
  w.integer(kMaxRetryCount);
  w.key("offlineFailureThreshold");
  // This is a separate constant from kConnectivityFailureThreshold, which the connectivity count
  // is compared with. Both are 3 and must change together for the reported limit to hold.
  w.uinteger(kOfflineFailureThreshold);
  w.end_object();
  return w.take();
}

}  // namespace quenza::offline_queue
