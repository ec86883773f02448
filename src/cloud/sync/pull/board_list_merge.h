// Writing the pull's board list without losing what the user changed in
// boards.json meanwhile: a three-way merge of the list as the pull last
// wrote (or loaded) it, the file as it is now, and the pull's own list.
#pragma once

#include "core/result.h"
#include "model/boards_list.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::sync {

// base: what the pull last wrote or loaded; ours: the pull's list; disk: the
// file now. A value the pull changed wins only where the file still holds
// the base value; a board edited on disk keeps the disk's `synced`.
Result<model::BoardList> merge_board_lists(const model::BoardList& base,
                                           const model::BoardList& ours,
                                           const model::BoardList& disk);

// Loads boards.json, merges, makes `ours` the new base and writes the
// merged list, all under the boards-list lock.
Result<void> rebuild_merged_board_list(const data_roots::DataRoots& roots, model::BoardList& base,
                                       const model::BoardList& ours);

}  // namespace quenza::cloud::sync
