/*
 * Turns a placement request into one checked list of id and key pairs and hands it to
 * relocate_board. The data root, the boards folder and the viewer are looked up first. The whole
 * request is then checked, so a refused id, key or count returns before any board is moved.
 */
#include "storage/set_board_placement.h"

#include <set>

#include "board_order/sort_keys.h"
#include "security/security.h"
#include "storage/move_board.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

Result<void> check_key(const std::string& id, const std::string& key) {
  if (board_order::is_valid_sort_key(key)) return ok();
  return fail("Invalid sort key for board " + id + ": " + board_order::truncate_for_log(key));
}

}  // namespace

Result<std::vector<board_order::KeyAssignment>> checked_placement(const PlacementRequest& r) {
  TRY(security::validate_id(r.board_id, "board"));
  TRY(check_key(r.board_id, r.sort_key));
  // Checked before the reserve and the loop, so an oversized request costs no work. The moved
  // board is not counted: 2000 siblings pass and give 2001 entries.
  if (r.sibling_keys.size() > kMaxPlacementSiblings)
    return fail("A placement may carry at most " + std::to_string(kMaxPlacementSiblings) +
                " sibling sort key(s); got " + std::to_string(r.sibling_keys.size()));
  std::vector<board_order::KeyAssignment> placement;
  placement.reserve(r.sibling_keys.size() + 1);
  placement.emplace_back(r.board_id, r.sort_key);
  // Seeded with the moved board, so one insert catches both a repeated sibling and a sibling that
  // is the moved board.
  std::set<std::string, std::less<>> seen{r.board_id};
  for (const auto& [id, key] : r.sibling_keys) {
    TRY(security::validate_id(id, "sibling board"));
    TRY(check_key(id, key));
    if (!seen.insert(id).second)
      return fail("Board " + id + " appears twice in one placement (the moved board included)");
    placement.emplace_back(id, key);
  }
  return placement;
}

Result<void> set_board_placement(const data_roots::DataRoots& roots, const PlacementRequest& r) {
  fs::path root = TRY(roots.current_data_root());
  fs::path boards = TRY(roots.boards_dir());
  std::optional<std::string> viewer = roots.current_user_id();
  auto placement = TRY(checked_placement(r));
  return relocate_board(r.board_id, r.parent_id, placement, viewer, boards, root);
}

}  // namespace quenza::storage
