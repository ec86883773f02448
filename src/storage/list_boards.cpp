/*
 * Finds the current data root, reads the board list under it and moves its boards out, passing
 * either step's failure on.
 */
#include "storage/list_boards.h"

#include "storage/boards_list_file.h"

namespace quenza::storage {

Result<std::vector<model::Board>> list_boards(const data_roots::DataRoots& roots) {
  auto root = TRY(roots.current_data_root());
  auto list = TRY(read_boards_list_at(root / data_roots::kBoardsListFile));
  if (!list) return std::vector<model::Board>{};
  return std::move(list->boards);
}

}  // namespace quenza::storage
