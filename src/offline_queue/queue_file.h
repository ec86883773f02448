// offline_queue.json: changes waiting to reach the backend, each with a
// status and a retry schedule, and the process-wide lock under which the
// file is read, changed and rewritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::offline_queue {

enum class OfflineOperationType {
  CreateBoard,
  UpdateBoard,
  DeleteBoard,
  CreateElement,
  UpdateElement,
  DeleteElement,
  UploadImage,
  DeleteImage,
};
enum class OfflineOperationStatus { Pending, Processing, Completed, Failed, Conflicted };

std::string_view name_of(OfflineOperationType t);
std::string_view name_of(OfflineOperationStatus s);
std::optional<OfflineOperationType> operation_type_named(std::string_view name);
std::optional<OfflineOperationStatus> operation_status_named(std::string_view name);

struct OfflineOperation {
  std::string id;
  OfflineOperationType operationType = OfflineOperationType::CreateBoard;
  std::string boardId;
  std::optional<std::string> elementId;
  boost::json::value data;  // objects written with their keys in byte order
  std::string createdAt;
  std::int32_t retryCount = 0;
  OfflineOperationStatus status = OfflineOperationStatus::Pending;
  std::optional<std::string> lastError{};
  std::optional<std::string> nextRetryAt{};
  bool operator==(const OfflineOperation&) const = default;
};

struct OfflineQueue {
  std::string version = "1.0.0";
  std::vector<OfflineOperation> operations;
  std::string lastModified;
  bool operator==(const OfflineQueue&) const = default;
};

inline constexpr std::string_view kQueueFile = "offline_queue.json";

Result<std::filesystem::path> offline_queue_path(const data_roots::DataRoots& roots);
OfflineQueue default_offline_queue();

// The JSON reader's message on failure (unknown keys skipped; a repeated
// key, a missing one, a wrong type, an unknown name or a retryCount beyond
// 32 bits refuses the whole text).
Result<OfflineQueue> deserialize_offline_queue(std::string_view text);
// The file's pretty form (no line feed at the end).
Result<std::string> serialize_offline_queue(const OfflineQueue& queue);
// The compact form of a list of operations, for command answers.
std::string serialize_operations_compact(const std::vector<OfflineOperation>& operations);
std::string offline_queue_serialize_error(const Error& e);

// Missing file (or unreadable metadata): the default queue, nothing written.
Result<OfflineQueue> load_offline_queue_at(const std::filesystem::path& path);
// Writes "offline_queue.json.tmp.{pid}.{n}" (created exclusively), flushes
// it to disk, renames it over the file and flushes the folder: a crash
// leaves the old file or the new one, never an empty one. A failed save
// removes its temporary file; one a crash left is removed at the next start.
Result<void> save_offline_queue_at(const std::filesystem::path& path, const OfflineQueue& queue);
Result<OfflineQueue> load_offline_queue(const data_roots::DataRoots& roots);
Result<void> save_offline_queue(const data_roots::DataRoots& roots, const OfflineQueue& queue);

// The right to read, change and rewrite the file, for every data root. A
// holder that leaves by an exception poisons it for the rest of the process;
// every later take then fails with "Queue lock poisoned: ...".
class OfflineQueueLock {
 public:
  OfflineQueueLock(OfflineQueueLock&&) noexcept = default;
  ~OfflineQueueLock();

 private:
  friend Result<OfflineQueueLock> lock_offline_queue();
  explicit OfflineQueueLock(std::unique_lock<std::mutex> lock);
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_ = 0;
};
Result<OfflineQueueLock> lock_offline_queue();

// For tests: a failure of the rename, injected after the temporary file is
// written and flushed.
void set_fail_before_rename_for_test(bool fail);
// For tests: replaces the flush of the temporary file (fsync by default).
void set_flush_for_test(std::function<int(int fd)> flush);

}  // namespace quenza::offline_queue
