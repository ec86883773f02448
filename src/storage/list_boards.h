// The boards of the current data root, as boards.json holds them.
#pragma once

#include <vector>

#include "core/result.h"
#include "model/board.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

// Only reads: no sorting, no filtering, no board files. No boards.json
// answers an empty list.
Result<std::vector<model::Board>> list_boards(const data_roots::DataRoots& roots);

}  // namespace quenza::storage
