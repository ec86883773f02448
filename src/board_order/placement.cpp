/*
 * Places a board at the end of a folder by giving it a sort key above those of its siblings.
 * mint_board_sort_key decides whose view counts, turns the boards into entries and asks
 * mint_folder_end_sort_key for keys; if a key would grow too long, it falls back to
 * rebalance_sibling_group, which renumbers the group. Boards change only when the returned pairs
 * reach apply_sort_key_assignments, and the order of the pairs matters because one id may occur
 * twice.
 */
#include "board_order/placement.h"

#include <algorithm>

#include "files/log.h"

namespace quenza::board_order {
namespace {

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// A sibling has the same parent and template flag and is either unowned or the viewer's own. When
// no parent is given, a null and an empty parentId both count as the top level. Without a viewer,
// only unowned boards qualify.
bool is_sibling(const BoardOrderEntry& e, const std::optional<std::string>& viewer,
                const std::optional<std::string>& parent, bool is_template) {
  if (parent) {
    if (!e.parentId || *e.parentId != *parent) return false;
  } else if (present(e.parentId)) {
    return false;
  }
  if (e.isTemplate != is_template) return false;
  auto owner = e.owner();
  return !owner || (viewer && *owner == *viewer);
}

std::vector<BoardOrderEntry> sorted_siblings(const std::vector<BoardOrderEntry>& entries,
                                             const std::optional<std::string>& viewer,
                                             const std::optional<std::string>& parent,
                                             bool is_template, const std::string* leave_out) {
  std::vector<BoardOrderEntry> out;
  for (const auto& e : entries)
    if (is_sibling(e, viewer, parent, is_template) && (!leave_out || e.id != *leave_out))
      out.push_back(e);
  // is_sibling has already dropped other owners' boards, so this order comes down to keyed boards
  // by key, then keyless ones by tie text.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return compare_for_viewer(a, b, viewer) < 0;
  });
  return out;
}

}  // namespace

SortKeyResult<FolderEndKey> mint_folder_end_sort_key(const std::vector<BoardOrderEntry>& entries,
                                                     const std::optional<std::string>& viewer,
                                                     const std::optional<std::string>& parent,
                                                     bool is_template) {
  if (viewer && viewer->empty())
    return SortKeyError{SortKeyCode::viewer_blank,
                        "the viewer must be a user id, or None for a device with no cloud "
                        "account: a blank string says neither"};
  auto siblings = sorted_siblings(entries, viewer, parent, is_template, nullptr);
  std::optional<std::string> last;
  std::vector<const BoardOrderEntry*> keyless;
  // Keyed siblings come first in ascending order, so the last key seen is the highest, and keyless
  // siblings are gathered in the order the viewer already sees.
  for (const auto& s : siblings) {
    if (present(s.sortKey))
      last = s.sortKey;
    else
      keyless.push_back(&s);
  }
  // One key for each keyless sibling plus one for the arriving board. With a highest key of a3 and
  // two keyless siblings the run is a4, a5, a6: the siblings take the first two and the board
  // takes a6.
  auto keys = generate_n_sort_keys(last ? OptKey(*last) : std::nullopt, std::nullopt,
                                   static_cast<std::int64_t>(keyless.size()) + 1);
  if (!keys) return keys.error();
  FolderEndKey out;
  for (std::size_t i = 0; i < keyless.size(); ++i)
    out.sibling_keys.emplace_back(keyless[i]->id, keys.value()[i]);
  out.key = keys.value()[keyless.size()];
  return out;
}

std::vector<KeyAssignment> rebalance_sibling_group(const std::vector<BoardOrderEntry>& entries,
                                                   const std::string& board_id,
                                                   const std::optional<std::string>& viewer,
                                                   const std::optional<std::string>& parent,
                                                   bool is_template) {
  namespace log = files::log;
  if (viewer && viewer->empty()) return {};
  auto siblings = sorted_siblings(entries, viewer, parent, is_template, &board_id);
  // The old keys are ignored and the group is numbered afresh: two siblings get a0 and a1, the
  // board a2. The board was left out of the sibling list, so it gets one key even if it is already
  // in the folder.
  auto keys = initial_sort_keys(siblings.size() + 1);
  if (!keys) {
    log::warn(log::kStorage, "Could not rebalance board " + board_id + "'s destination folder (" +
                                 std::string(code_name(keys.error().code)) +
                                 "); it keeps the key it has");
    return {};
  }
  log::info(log::kStorage, "Rebalancing a sibling group of " + std::to_string(siblings.size()) +
                               " board(s) to place board " + board_id + " in it (#3230 \u00a73.8)");
  std::vector<KeyAssignment> out;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    out.emplace_back(siblings[i].id, keys.value()[i]);
  out.emplace_back(board_id, keys.value()[siblings.size()]);
  return out;
}

std::vector<KeyAssignment> mint_board_sort_key(const std::vector<model::Board>& boards,
                                               const std::string& board_id,
                                               const std::optional<std::string>& parent,
                                               const std::optional<std::string>& viewer) {
  namespace log = files::log;
  auto it = std::find_if(boards.begin(), boards.end(),
                         [&](const model::Board& b) { return b.id == board_id; });
  if (it == boards.end()) return {};
  // A blank viewer becomes no viewer here, because mint_folder_end_sort_key refuses a blank one.
  std::optional<std::string> v = present(viewer) ? viewer : std::nullopt;
  std::optional<std::string> owner = present(it->userId) ? it->userId : std::nullopt;
  // A board owned by someone other than the viewer keeps its key. An unowned board is placed in
  // the viewer's order.
  if (owner && (!v || *v != *owner)) return {};
  const std::optional<std::string>& minting_viewer = owner ? owner : v;
  const bool is_template = it->isTemplate.value_or(false);

  std::vector<BoardOrderEntry> entries;
  entries.reserve(boards.size());
  for (const auto& b : boards) entries.push_back(BoardOrderEntry::from_board(b));
  auto minted = mint_folder_end_sort_key(entries, minting_viewer, parent, is_template);
  if (minted) {
    auto out = std::move(minted.value().sibling_keys);
    // The board's own pair must come last: if it already sits in this folder without a key, it is
    // also in sibling_keys, and the later pair has to win.
    out.emplace_back(board_id, std::move(minted.value().key));
    return out;
  }
  // Renumbering answers only an over-long key. Other errors, such as a malformed highest sibling
  // key, end in the warning below with no assignments.
  if (minted.error().code == SortKeyCode::key_too_long)
    return rebalance_sibling_group(entries, board_id, minting_viewer, parent, is_template);
  log::warn(log::kStorage, "Could not mint a sort key for board " + board_id +
                               " in its destination folder (" +
                               std::string(code_name(minted.error().code)) +
                               "); it keeps the key it has");
  return {};
}

void apply_sort_key_assignments(std::vector<model::Board>& boards,
                                const std::vector<KeyAssignment>& assignments) {
  for (const auto& [id, key] : assignments) {
    auto it = std::find_if(boards.begin(), boards.end(),
                           [&](const model::Board& b) { return b.id == id; });
    if (it == boards.end()) continue;
    it->sortKey = key;
    it->placementPending = true;
  }
}

}  // namespace quenza::board_order
