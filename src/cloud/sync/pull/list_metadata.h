// Names and folders changed in the cloud without a new board version, taken
// into the board files and the pull's board list where the local values are
// still the ones last seen from the cloud; then everything the pull learned
// about boards that did not come through, handed to the retry bookkeeping
// and reported in the result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/sync/pull/pull_state.h"

namespace quenza::cloud::sync {

void apply_cloud_list_metadata(const data_roots::DataRoots& roots,
                               const std::vector<model::CloudBoard>& rows, model::BoardList& list,
                               const storage::SyncState& start_state,
                               const std::vector<std::string>& held_back, bool full_list_pull,
                               PullFailures& earlier, SyncResult& result);

}  // namespace quenza::cloud::sync
