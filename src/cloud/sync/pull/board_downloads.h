// The downloads of a pull: each changed or new board fetched, converted,
// its pictures brought in and its file written, five boards at a time; the
// outcomes then taken into the pull's board list and result in plan order.
//
// A board counts as stored only when its content and every picture that can
// be fetched arrived and its file was written. Any other outcome leaves its
// list entry as it was and records an item error, which keeps the pull
// watermark where it is, so the next pull offers the board again. Only a
// board the cloud no longer has is taken in as metadata alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/sync/pull/board_writes.h"
#include "cloud/sync/pull/pull_state.h"

namespace quenza::cloud::sync {

inline constexpr std::size_t kBoardDownloadsAtOnce = 5;

struct DownloadEnv {
  const PullContext& ctx;
  const CloudClient& client;
  const std::string& token;
  std::atomic<std::uint64_t>& done;
  std::uint64_t total = 0;
};

enum class ContentFetch { content, no_such_board, failed };

// Why nothing was written although the cloud had content, when that was so.
struct DownloadProblem {
  std::string message;
  std::optional<CloudError> cloud_error;
};

struct UpdatedBoardResult {
  PlannedUpdate item;
  ContentFetch fetch = ContentFetch::failed;
  UpdatedBoardOutcome outcome = updated_board::NotWritten{};
  std::optional<DownloadProblem> problem;  // set: an item error, entry unchanged
};

struct NewBoardResult {
  PlannedNewBoard item;
  ContentFetch fetch = ContentFetch::failed;
  bool written = false;
  std::optional<DownloadProblem> problem;
};

UpdatedBoardResult apply_updated_board(const DownloadEnv& env, const PlannedUpdate& item,
                                       bool entry_synced,
                                       std::optional<std::uint64_t> copied_at_edit = std::nullopt);
NewBoardResult download_new_board(const DownloadEnv& env, const PlannedNewBoard& item);

// Both batches, then their outcomes into `list`, `failures` and `result`.
void run_board_downloads(const PullContext& ctx, const CloudClient& client,
                         const std::string& token, const PullPlan& plan, model::BoardList& list,
                         const storage::SyncState& start_state,
                         const std::optional<std::string>& viewer, PullFailures& failures,
                         SyncResult& result);

}  // namespace quenza::cloud::sync
