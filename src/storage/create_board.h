// A new, empty board at the top level, keyed last among its siblings.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "model/board_data.h"
#include "user_data/data_roots.h"

namespace quenza::storage {

struct NewBoardRequest {
  std::string name;
  bool is_template = false;
};

// Runs the whole-board save of the new board; the command hands it to the
// blocking pool, tests run it inline.
using SaveRunner = std::function<Result<bool>(model::BoardData)>;

Result<model::Board> create_board(const user_data::DataRoots& roots, const NewBoardRequest& request,
                                  const SaveRunner& run_save);
Result<model::Board> create_board(const user_data::DataRoots& roots, const NewBoardRequest& request);

}  // namespace quenza::storage
