/*
 * Moves the data of the old layout into local/, step by step, with boards.json as the final one.
 * The check and the move share a single marker: boards.json present in the old place and absent
 * from the new one. Folders are merged into their targets, while the two single files are renamed
 * under the lock of their own store. An error ends the run without rollback, so whatever has moved
 * stays in local/ and a later call handles what is left.
 */
#include "migration/legacy_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/os_error.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "storage/sync_state.h"
#include "files/move_path.h"

namespace fs = std::filesystem;

namespace quenza::migration {
namespace {

namespace log = files::log;
using migration::MigrationResult;

// Any stat failure reads as absence, so a path that cannot be reached looks the same as a missing
// one.
bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Moves the entries of a legacy folder and removes it once it is empty.
Result<void> merge_folder(const fs::path& legacy, const fs::path& target) {
  // rmdir removes only an empty directory and its result is not checked: if the merge leaves an
  // entry behind, the folder stays and the step still succeeds.
  TRY(files::merge_directory(legacy, target));
  ::rmdir(legacy.c_str());
  return ok();
}

}  // namespace

// Creates the data folder if needed, so a first start answers false instead of failing. With
// boards.json in both places the answer is also false, and the old list is left alone.
Result<bool> has_legacy_data(const data_roots::DataRoots& roots) {
  fs::path app = TRY(roots.app_data_dir());
  TRY(files::create_dir_all(app));
  return path_exists(app / data_roots::kBoardsListFile) &&
         !path_exists(app / data_roots::kLocalDir / data_roots::kBoardsListFile);
}

// rename replaces an existing target, so the caller has to check first that the new path is free.
Result<void> move_sync_state_file(const fs::path& from, const fs::path& to) {
  auto lock = storage::lock_sync_state();
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail("Failed to move sync-state.json: " + files::os_error(errno));
  return ok();
}

Result<MigrationResult> migrate_legacy_data_to_local(const data_roots::DataRoots& roots) {
  fs::path app = TRY(roots.app_data_dir());
  MigrationResult result;
  result.destination = "local";
  // Nothing to move is a success: migrated stays false and both counts stay 0.
  if (!TRY(has_legacy_data(roots))) {
    result.timestamp = storage::now_rfc3339();
    return result;
  }
  log::info(log::kUserData, "Starting legacy data migration to local/ directory");
  fs::path local = TRY(roots.local_data_dir());
  if (auto made = files::create_dir_all(local / data_roots::kBoardsDir); !made)
    return fail("Failed to create local boards directory: " + made.message());
  if (auto made = files::create_dir_all(local / data_roots::kImagesDir); !made)
    return fail("Failed to create local images directory: " + made.message());

  if (is_dir(app / data_roots::kBoardsDir)) {
    TRY(merge_folder(app / data_roots::kBoardsDir, local / data_roots::kBoardsDir));
    log::info(log::kUserData, "Moved boards/ to local/boards/");
  }
  if (is_dir(app / data_roots::kImagesDir)) {
    // Counted before the merge takes the files away. After an interrupted run this covers just the
    // remainder: if 4 of 10 images had already moved, it gives 6.
    result.images_count = files::count_files_in_dir(app / data_roots::kImagesDir);
    TRY(merge_folder(app / data_roots::kImagesDir, local / data_roots::kImagesDir));
    log::info(log::kUserData,
              "Moved images/ to local/images/ (" + std::to_string(result.images_count) + " files)");
  }
  const fs::path legacy_state = app / data_roots::kSyncStateFile;
  const fs::path local_state = local / data_roots::kSyncStateFile;
  if (path_exists(legacy_state) && !path_exists(local_state)) {
    TRY(move_sync_state_file(legacy_state, local_state));
    log::info(log::kUserData, "Moved sync-state.json to local/");
  }
  if (is_dir(app / data_roots::kQuarantineDir)) {
    if (auto made = files::create_dir_all(local / data_roots::kQuarantineDir); !made)
      return fail("Failed to create local quarantine directory: " + made.message());
    TRY(merge_folder(app / data_roots::kQuarantineDir, local / data_roots::kQuarantineDir));
    log::info(log::kUserData, "Moved quarantine/ to local/quarantine/");
  }

  // Last: until it has moved the old layout still counts as present, so a
  // failure above leaves nothing listed whose files are missing, and the
  // next start moves the rest.
  const fs::path legacy_list = app / data_roots::kBoardsListFile;
  const fs::path local_list = local / data_roots::kBoardsListFile;
  {
    // Both paths are tested again under the lock, because a list may have appeared in local/ since
    // the first check and the rename would overwrite it.
    auto lock = storage::lock_boards_list();
    if (path_exists(legacy_list) && !path_exists(local_list)) {
      if (::rename(legacy_list.c_str(), local_list.c_str()) != 0)
        return fail("Failed to move boards.json: " + files::os_error(errno));
      log::info(log::kUserData, "Moved boards.json to local/");
      result.boards_count = files::count_listed_boards(local_list);
    }
  }
  log::info(log::kUserData, "Legacy migration complete: " + std::to_string(result.boards_count) +
                                " boards, " + std::to_string(result.images_count) + " images");
  result.migrated = true;
  result.timestamp = storage::now_rfc3339();
  return result;
}

}  // namespace quenza::migration
