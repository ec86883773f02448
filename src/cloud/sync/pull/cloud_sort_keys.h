// The cloud's board order in the pull's board list: the sort keys of the
// changed rows, boards the cloud has no key for marked to offer theirs, and
// once per device the adoption of the cloud's order for boards without a
// cloud key (each keeps its place between its keyed neighbours).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/sync/sync_result.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"

namespace quenza::cloud::sync {

// Answers whether the adoption succeeded (false when not asked for).
bool apply_cloud_sort_keys(model::BoardList& list, const std::vector<model::CloudBoard>& rows,
                           bool adopt_order, const std::optional<std::string>& viewer,
                           bool sort_key_column_missing, SyncResult& result);

}  // namespace quenza::cloud::sync
