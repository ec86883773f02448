// Keys for a board that enters a folder: last among the siblings its viewer
// sees, after giving keyless siblings keys of their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board_order/sort_keys.h"
#include "board_order/viewer_order.h"
#include "model/board.h"

namespace quenza::board_order {

// (board id, sort key), applied in list order.
using KeyAssignment = std::pair<std::string, std::string>;

struct FolderEndKey {
  std::string key;
  std::vector<KeyAssignment> sibling_keys;
};

SortKeyResult<FolderEndKey> mint_folder_end_sort_key(const std::vector<BoardOrderEntry>& entries,
                                                     const std::optional<std::string>& viewer,
                                                     const std::optional<std::string>& parent,
                                                     bool is_template);

// Never fails: an empty list means the board keeps its key.
std::vector<KeyAssignment> mint_board_sort_key(const std::vector<model::Board>& boards,
                                               const std::string& board_id,
                                               const std::optional<std::string>& parent,
                                               const std::optional<std::string>& viewer);

std::vector<KeyAssignment> rebalance_sibling_group(const std::vector<BoardOrderEntry>& entries,
                                                   const std::string& board_id,
                                                   const std::optional<std::string>& viewer,
                                                   const std::optional<std::string>& parent,
                                                   bool is_template);

// Gives each named board its key and marks it placementPending; names that
// no board has change nothing.
void apply_sort_key_assignments(std::vector<model::Board>& boards,
                                const std::vector<KeyAssignment>& assignments);

}  // namespace quenza::board_order
