// The layout from before accounts kept the signed-out data directly in the
// application's data folder; it moves into local/. boards.json moves last:
// while it is still in the old place the layout counts as present, so a move
// that failed part way is simply run again.
#pragma once

#include <filesystem>

#include "core/result.h"
#include "data_roots/data_roots.h"
#include "migration/migration_result.h"

namespace quenza::migration {

Result<bool> has_legacy_data(const data_roots::DataRoots& roots);
Result<migration::MigrationResult> migrate_legacy_data_to_local(const data_roots::DataRoots& roots);
Result<void> move_sync_state_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quenza::migration
