// Deleting one board of the current data root: its file, its bookkeeping,
// its boards.json entry and baseline, and its retry state in
// sync-state.json, with a pending cloud delete queued for the next sync.
// Image files and the offline queue are left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

Result<void> delete_board(const data_roots::DataRoots& roots, std::string_view board_id);

// The cloud id when there is one, else the board's own id for a signed-in
// user (the board may have been uploaded under it), else none.
std::optional<std::string> pending_delete_target(const std::optional<std::string>& cloud_id,
                                                 std::string_view board_id, bool signed_in);

// Appends a pending board delete of `target_id` unless an equal one waits.
Result<void> queue_pending_board_delete(const std::filesystem::path& sync_state,
                                        const std::string& target_id);

// Drops the board's three counters and every occurrence in the quarantine
// list; the file is rewritten also when nothing changed.
Result<void> clear_board_sync_retry_state(const std::filesystem::path& sync_state,
                                          std::string_view board_id);

}  // namespace quenza::storage
