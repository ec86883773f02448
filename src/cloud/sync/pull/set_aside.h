// Moving an unreadable board file out of the way, next to the board files,
// under a name no other file has. Nothing is deleted.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quenza::cloud::sync {

inline constexpr int kSetAsideNameAttempts = 8;

// Renames "board-{id}.json" to "board-{id}.json.corrupt-{stamp}" (then
// "-2" .. "-8" after the stamp) without ever replacing an existing entry,
// and forgets the board's known version and dirty elements. Answers the new
// path. The caller holds the board's file lock (storage::lock_board_file)
// from its failed read to here.
Result<std::filesystem::path> set_aside_board_file(const std::filesystem::path& boards_dir,
                                                   std::string_view board_id);

}  // namespace quenza::cloud::sync
