// What a pull does with each changed cloud board: an update of a local
// board, a new board, or a conflict (the cloud is ahead of a board holding
// edits never uploaded), whose local version is first kept as a copy.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/sync/pull/pull_state.h"

namespace quenza::cloud::sync {

// Classifies the rows against the list; `now` stamps new boards' createdAt.
PullPlan plan_changed_rows(std::vector<model::Board>& boards,
                           const std::vector<model::CloudBoard>& rows,
                           const storage::SyncState& start_state, const std::string& now);

// Keeps a copy of every conflicting board (listed in `list`, its conflict in
// the result); a board that cannot be copied is held back, or set aside when
// its file has failed to parse on two pulls running. Held-back boards leave
// the plan's updates. A board whose cloud version is exactly its own content
// (this computer's upload, whose answer never arrived) is no conflict: the
// update writes that version over it, and a save made since the comparison
// is copied then. Answers whether any copy was made.
bool preserve_conflicts(const data_roots::DataRoots& roots, const CloudClient& client,
                        const std::string& token, PullPlan& plan, model::BoardList& list,
                        const storage::SyncState& start_state,
                        const std::optional<std::string>& viewer, PullFailures& failures,
                        SyncResult& result);

}  // namespace quenza::cloud::sync
