// What a pull keeps in sync-state.json across pulls: per-board metadata
// retry counters, the refresh queue, set-aside boards, cloud-detached boards,
// the board-order adoption and the pull watermark.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/board.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {

inline constexpr std::uint32_t kMetadataFailureThreshold = 3;
inline constexpr std::uint32_t kUnparseableCap = 2;
inline constexpr std::uint32_t kRefreshGiveUpAfter = 9;  // dropped once a count passes it

// What one pull saw of each board (an id may repeat).
struct MetadataRetryInput {
  std::vector<std::string> metadata_failed;
  std::vector<std::string> unparseable;
  std::vector<std::string> set_aside;
  std::vector<std::string> applied;
  std::vector<std::string> readable_again;
  std::vector<std::string> too_large;
  std::vector<std::string> file_missing;
  std::vector<std::string> nothing_to_apply;
  bool full_list_pull = false;
  std::set<std::string> board_ids;  // the boards of the pull's board list
};

struct MetadataRetryOutcome {
  std::vector<std::string> stalled;  // failed 3 or more pulls running
  std::vector<std::string> gave_up;  // refresh dropped after 10 full-list pulls
};

// The bookkeeping on a state in memory.
MetadataRetryOutcome apply_metadata_retry(storage::SyncState& state,
                                          const MetadataRetryInput& input);
// The same, read and written under the sync-state lock.
Result<MetadataRetryOutcome> record_metadata_retry_state(const std::filesystem::path& sync_state,
                                                         const MetadataRetryInput& input);

// Drops baselines of boards no longer in the list.
void prune_metadata_baselines(model::BoardList& list);

// The detached ids that are no longer detached: the board is gone or has no
// cloud id, or its cloud id is live and it belongs to the current user.
std::vector<std::string> collect_resumed_detached_ids(
    const std::vector<model::Board>& boards, const std::vector<std::string>& detached_ids,
    const std::set<std::string>& cloud_ids, const std::optional<std::string>& current_user);
// How many entries were removed; the file is written either way.
Result<std::size_t> clear_cloud_detached_ids(const std::filesystem::path& sync_state,
                                             const std::vector<std::string>& ids);

Result<void> mark_board_order_adopted(const std::filesystem::path& sync_state);

// The newest `updatedAt` among the rows, compared as instants.
std::optional<std::string> latest_cloud_updated_at(const std::vector<model::CloudBoard>& rows);

// Moves the watermark to 30 s before `candidate`, never backwards; nothing
// is written (and nothing answered) when there is no candidate, the pull
// holds it, or it would not move forward.
Result<std::optional<std::string>> advance_pull_watermark(
    const std::filesystem::path& sync_state, const std::optional<std::string>& candidate,
    bool hold);

}  // namespace quenza::cloud::sync
