// The user's answer to a conflict: keep the cloud's board, push this
// computer's board, or keep both (the board as it is and its conflict copy).
#pragma once

#include <optional>
#include <string>

#include "cloud/sync/push/push_environment.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kBoardBusy = "Board '{}' is already being synced or global sync is in progress";

// Sets the entry synced with this updatedAt and drops its cloud metadata
// baseline, under the boards-list lock.
Result<void> mark_board_synced_in_list(const data_roots::DataRoots& roots, std::string_view board_id,
                                       std::string_view updated_at);

runtime::Task<Result<SyncResult>> resolve_conflict(const PushEnvironment& env, std::string board_id,
                                                   std::string strategy,
                                                   std::optional<std::string> conflict_copy_id);

}  // namespace quenza::cloud::sync
