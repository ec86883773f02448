// A board changed both here and in the cloud keeps its local version as a
// new board beside it: " (Conflict Copy)", fresh ids for the board and every
// element, never uploaded yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "model/board_data.h"
#include "model/boards_list.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kConflictCopySuffix = " (Conflict Copy)";

struct ConflictCopy {
  model::BoardData data;  // written as the copy's board file
  model::Board board;     // the entry for boards.json
  SyncConflict conflict;
};

using RemapTable = std::unordered_map<std::string, std::string>;

// Builds the copy in memory; references between elements point at the
// copies (image parent column, column children, attached connector ends).
ConflictCopy make_conflict_copy(const model::BoardData& source);

// The new id of an element, or the id itself (with a warning) when the
// board has no such element.
const std::string& remap_element_id(const RemapTable& table, const std::string& id);

// Appends the copy to the list, last in its folder for the viewer, giving
// keyless siblings keys. The copy's board file must already be written.
SyncConflict add_conflict_copy_to_board_list(model::BoardList& list, ConflictCopy copy,
                                             std::optional<std::string> viewer);

// All of it in the current data root: the copy's file, then its entry in
// boards.json under the boards-list lock.
Result<SyncConflict> create_conflict_copy(const data_roots::DataRoots& roots,
                                          const model::BoardData& source);

}  // namespace quenza::cloud::sync
