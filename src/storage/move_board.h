// Moving a board under another board (or to the top level), and applying a
// placement the front end computed. The board's file is rewritten with the
// new parent under a stamp guard against concurrent writers, then
// boards.json with the new parent and keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board_order/placement.h"
#include "core/result.h"
#include "model/board.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

// `placement` given: its assignments are applied as they are; none: the board
// gets a key at the end of its new folder when its parent changes.
Result<void> relocate_board(const std::string& board_id, const std::optional<std::string>& parent,
                            const std::optional<std::vector<board_order::KeyAssignment>>& placement,
                            const std::optional<std::string>& viewer,
                            const std::filesystem::path& boards_dir,
                            const std::filesystem::path& root);

// The command: the current root and viewer, no placement.
Result<void> update_board_parent(const data_roots::DataRoots& roots, const std::string& board_id,
                                 const std::optional<std::string>& parent);

// True when `parent` is `board_id` or one of its descendants.
bool would_create_cycle(const std::vector<model::Board>& boards, const std::string& parent,
                        const std::string& board_id);

Result<void> check_placement_owners(const std::vector<model::Board>& boards,
                                    const std::vector<board_order::KeyAssignment>& assignments,
                                    const std::optional<std::string>& viewer);

Result<bool> board_file_exists(const std::filesystem::path& path);

// For tests: called after each attempt has read and changed the board file
// and before its stamp is taken again, with the attempt number (1 to 3).
using MoveRewriteHook = std::function<void(const std::filesystem::path&, int attempt)>;
void set_move_rewrite_hook(MoveRewriteHook hook);

}  // namespace quenza::storage
