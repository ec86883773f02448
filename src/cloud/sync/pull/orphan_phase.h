// The pull's handling of local boards whose cloud board is gone: reported,
// purged when another account owns them, auto-deleted when the user asked
// for it and they hold nothing that was never uploaded.
#pragma once

#include <set>
#include <string>

#include "cloud/sync/pull/pull_state.h"

namespace quenza::cloud::sync {

// An error ends the pull (the sync state or boards.json could not be read,
// or the board list could not be written before deleting).
Result<void> handle_orphans(const data_roots::DataRoots& roots, model::BoardList& base,
                            model::BoardList& list, const std::set<std::string>& cloud_ids,
                            bool exact, SyncResult& result);

}  // namespace quenza::cloud::sync
