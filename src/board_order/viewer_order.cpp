/*
 * Defines one comparison for how a viewer sees boards and uses it both to sort a list and to check
 * one. Boards are first reduced to BoardOrderEntry values, whose owner() treats empty ids as
 * absent. The same comparison orders siblings when keys are minted, so a change here also changes
 * which keys boards receive.
 */
#include "board_order/viewer_order.h"

#include <algorithm>
#include <numeric>

namespace quenza::board_order {
namespace {

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

int compare_bytes(const std::string& a, const std::string& b) {
  int c = a.compare(b);  // std::string compares as unsigned bytes via char_traits
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

const std::string& tie_text(const BoardOrderEntry& e) { return present(e.cloudId) ? *e.cloudId : e.id; }

}  // namespace

// ownerOverride stays unset, so the owner of an entry made here comes from userId alone.
BoardOrderEntry BoardOrderEntry::from_board(const model::Board& b) {
  BoardOrderEntry e;
  e.id = b.id;
  e.cloudId = b.cloudId;
  e.sortKey = b.sortKey;
  e.parentId = b.parentId;
  e.userId = b.userId;
  e.isTemplate = b.isTemplate.value_or(false);
  return e;
}

std::optional<std::string> BoardOrderEntry::owner() const {
  if (present(ownerOverride)) return ownerOverride;
  if (present(userId)) return userId;
  return std::nullopt;
}

int compare_for_viewer(const BoardOrderEntry& a, const BoardOrderEntry& b,
                       const std::optional<std::string>& viewer) {
  const bool has_viewer = present(viewer);
  auto viewers_own = [&](const BoardOrderEntry& e) {
    auto o = e.owner();
    return !o || (has_viewer && *o == *viewer);
  };
  const bool va = viewers_own(a), vb = viewers_own(b);
  // Boards of other owners form one group at the end; they are not grouped by owner.
  if (va != vb) return va ? -1 : 1;

  const bool ka = present(a.sortKey), kb = present(b.sortKey);
  // Keyless boards follow keyed ones. mint_folder_end_sort_key relies on this when it hands them
  // keys above the highest existing one.
  if (ka != kb) return ka ? -1 : 1;
  if (ka) {
    int c = compare_bytes(*a.sortKey, *b.sortKey);
    if (c != 0) return c;
  }
  return compare_bytes(tie_text(a), tie_text(b));
}

void sort_boards_for_viewer(std::vector<model::Board>& boards,
                            const std::optional<std::string>& viewer) {
  std::vector<BoardOrderEntry> entries;
  entries.reserve(boards.size());
  for (const auto& b : boards) entries.push_back(BoardOrderEntry::from_board(b));
  // Sorting indexes builds each entry once and moves each board once, rather than shifting whole
  // boards about during the sort.
  std::vector<std::size_t> order(boards.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return compare_for_viewer(entries[x], entries[y], viewer) < 0;
  });
  std::vector<model::Board> sorted;
  sorted.reserve(boards.size());
  for (std::size_t i : order) sorted.push_back(std::move(boards[i]));
  boards = std::move(sorted);
}

bool is_in_viewer_order(const std::vector<model::Board>& boards,
                        const std::optional<std::string>& viewer) {
  // Only a strict inversion between neighbours fails, so equal boards pass in either order, as do
  // lists of zero or one.
  for (std::size_t i = 1; i < boards.size(); ++i)
    if (compare_for_viewer(BoardOrderEntry::from_board(boards[i]),
                           BoardOrderEntry::from_board(boards[i - 1]), viewer) < 0)
      return false;
  return true;
}

}  // namespace quenza::board_order
