// sync-state.json: what ties a data root to the cloud (device identity,
// watermarks, pending cloud operations, per-board retry counters), and the
// one lock under which every read-modify-write of it happens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

struct PendingOperation {
  std::string operationType;
  std::string targetType;
  std::string targetId;
  std::string queuedAt;
  std::optional<std::string> boardId;
  bool operator==(const PendingOperation&) const = default;
};

// Member order is the order the file is written in.
struct SyncState {
  std::optional<std::string> userId;
  std::string deviceId;
  std::optional<std::string> lastSyncAt;
  std::vector<PendingOperation> pendingOperations;
  bool autoDeleteOrphanedBoards = false;
  std::optional<std::string> lastPullWatermark;
  std::vector<std::string> cloudDetachedBoardIds;
  std::map<std::string, std::uint32_t> boardMetadataFailureCounts;
  std::map<std::string, std::uint32_t> boardMetadataUnparseableCounts;
  std::map<std::string, std::uint32_t> pendingBoardMetadataRefresh;
  std::vector<std::string> quarantinedBoardIds;
  bool boardOrderAdopted = false;
  bool operator==(const SyncState&) const = default;
};

// Held from before the read until after the write of every read-modify-write
// of sync-state.json in the process. Not re-entrant; never held while
// boards.json or a board file is touched.
std::unique_lock<std::mutex> lock_sync_state();

// The pretty form of the file (no line feed at the end; compact for the
// front end), and its reader.
// Unknown keys are skipped; a key given twice, a missing deviceId or a count
// outside 0..4294967295 is refused.
std::string serialize_sync_state(const SyncState& state, bool pretty = true);
Result<SyncState> parse_sync_state(std::string_view text);

// The caller holds lock_sync_state. A missing file is created with a fresh
// device id; a file that cannot be parsed is reported and left alone.
Result<SyncState> read_sync_state(const std::filesystem::path& path);
Result<void> write_sync_state(const std::filesystem::path& path, const SyncState& state);
// read_sync_state under the lock, for callers that only read.
Result<SyncState> load_sync_state(const std::filesystem::path& path);

// A read-modify-write under the lock: `change` edits the state in memory and
// the state is written back whatever it did. A failed read writes nothing.
template <class F>
Result<void> update_sync_state(const std::filesystem::path& path, F&& change) {
  auto lock = lock_sync_state();
  auto state = read_sync_state(path);
  if (!state) return std::move(state).error();
  change(*state);
  return write_sync_state(path, *state);
}

}  // namespace quenza::storage
