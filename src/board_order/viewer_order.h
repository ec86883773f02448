// The order in which a viewer sees boards: their own (and unowned) boards
// first, then by sort key, then by cloud id or id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/board.h"

namespace quenza::board_order {

struct BoardOrderEntry {
  std::string id;
  std::optional<std::string> cloudId;
  std::optional<std::string> sortKey;
  std::optional<std::string> parentId;
  std::optional<std::string> userId;
  std::optional<std::string> ownerOverride;
  bool isTemplate = false;

  static BoardOrderEntry from_board(const model::Board& board);
  // ownerOverride when non-empty, else userId when non-empty, else none.
  std::optional<std::string> owner() const;
};

// Negative when a comes first, positive when b does, 0 when equal. An empty
// viewer counts as no viewer.
int compare_for_viewer(const BoardOrderEntry& a, const BoardOrderEntry& b,
                       const std::optional<std::string>& viewer);

// Stable: boards that compare equal keep their relative order.
void sort_boards_for_viewer(std::vector<model::Board>& boards,
                            const std::optional<std::string>& viewer);
bool is_in_viewer_order(const std::vector<model::Board>& boards,
                        const std::optional<std::string>& viewer);

}  // namespace quenza::board_order
