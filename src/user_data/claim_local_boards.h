// Claiming the boards made while signed out for the account that signs in:
// the operations queued meanwhile join the account's sync state, the boards
// move with their files and images, and the local quarantine merges into
// the account's.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"
#include "data_roots/data_roots.h"
#include "migration/migration_result.h"

namespace quenza::user_data {

// Refuses any id but the signed-in user's: boards are never handed to an
// account nobody has signed in to.
Result<migration::MigrationResult> claim_local_boards(const data_roots::DataRoots& roots, const std::string& user_id);

Result<void> carry_sync_state(const std::filesystem::path& local_root,
                              const std::filesystem::path& user_root, const std::string& user_id);

}  // namespace quenza::user_data
