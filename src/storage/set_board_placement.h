// Placing a board among its siblings with keys the front end computed:
// the request is checked here, then applied as an explicit placement.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board_order/placement.h"
#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

inline constexpr std::size_t kMaxPlacementSiblings = 2000;

struct PlacementRequest {
  std::string board_id;
  std::optional<std::string> parent_id;
  std::string sort_key;
  std::vector<board_order::KeyAssignment> sibling_keys;  // (id, key)
};

// The moved board first, then the siblings in their order; every id once.
Result<std::vector<board_order::KeyAssignment>> checked_placement(const PlacementRequest& request);

Result<void> set_board_placement(const data_roots::DataRoots& roots, const PlacementRequest& request);

}  // namespace quenza::storage
