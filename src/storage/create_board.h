// A new, empty board at the top level, keyed last among its siblings.
#pragma once

#include <functional>
#include <string>

#include "board_order/placement.h"
#include "core/result.h"
#include "model/board_data.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

struct NewBoardRequest {
  std::string name;
  bool is_template = false;
};

// The three steps of a creation, so that the command can run the save on
// the blocking pool between them: the checked record with its key plan, the
// save of the empty board (save_board), and the key written to boards.json.
struct NewBoard {
  model::Board board;
  std::optional<board_order::FolderEndKey> plan;
};
Result<NewBoard> prepare_new_board(const data_roots::DataRoots& roots, const NewBoardRequest& request);
model::BoardData new_board_data(const NewBoard& made);
// Never fails: a key that cannot be written is logged and left out.
model::Board finish_new_board(const data_roots::DataRoots& roots, NewBoard made);

// All three steps on the calling thread.
Result<model::Board> create_board(const data_roots::DataRoots& roots, const NewBoardRequest& request);

}  // namespace quenza::storage
