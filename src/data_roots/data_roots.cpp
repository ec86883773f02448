/*
 * Works out the folders the application stores data in and creates each one when it is asked for.
 * A path is built in steps: the app data folder, then the user's folder or the local one, then
 * boards or images inside it. A failed step ends the chain with its message. Nothing is cached, so
 * two calls can land in different roots when the user changes in between; code that needs several
 * paths of one root resolves current_data_root once and passes it to boards_dir_in and
 * images_dir_in.
 */
#include "data_roots/data_roots.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/os_error.h"
#include "security/security.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;

namespace quenza::data_roots {
namespace {

Result<fs::path> created(fs::path dir, std::string_view what) {
  auto r = create_dir_all(dir);
  if (!r) return fail_with("Failed to create " + std::string(what) + ": ", std::move(r).error());
  return dir;
}

}  // namespace

DataRoots::DataRoots(AppDataDirResolver app_data_dir, UserIdSource user_id)
    : app_data_dir_(std::move(app_data_dir)), user_id_(std::move(user_id)) {}

std::optional<std::string> DataRoots::current_user_id() const {
  // The free function needs its namespace here: the bare name would find this method and recurse
  // without end.
  return user_id_ ? user_id_() : data_roots::current_user_id();
}

Result<fs::path> DataRoots::app_data_dir() const {
  // Calling an empty std::function throws, so a missing resolver is turned into an ordinary
  // failure first.
  if (!app_data_dir_) return fail("Failed to get app data directory: no path resolver");
  auto dir = app_data_dir_();
  if (!dir) return fail("Failed to get app data directory: " + dir.message());
  return created(std::move(dir).value(), "app data directory");
}

Result<fs::path> DataRoots::user_data_dir(std::string_view user_id) const {
  // The id becomes a folder name, so it is checked before it is joined: "../x" would lead out of
  // the users folder.
  TRY(security::validate_user_id(user_id));
  fs::path app = TRY(app_data_dir());
  return created(app / kUsersDir / std::string(user_id), "user data directory");
}

Result<fs::path> DataRoots::local_data_dir() const {
  fs::path app = TRY(app_data_dir());
  return created(app / kLocalDir, "local data directory");
}

Result<fs::path> DataRoots::current_data_root() const {
  auto user = current_user_id();
  return user ? user_data_dir(*user) : local_data_dir();
}

Result<fs::path> boards_dir_in(const fs::path& root) {
  return created(root / kBoardsDir, "boards directory");
}

Result<fs::path> images_dir_in(const fs::path& root) {
  return created(root / kImagesDir, "images directory");
}

Result<fs::path> DataRoots::boards_dir() const { return boards_dir_in(TRY(current_data_root())); }
Result<fs::path> DataRoots::images_dir() const { return images_dir_in(TRY(current_data_root())); }
Result<fs::path> DataRoots::sync_state_path() const {
  return TRY(current_data_root()) / kSyncStateFile;
}
Result<fs::path> DataRoots::boards_list_path() const {
  return TRY(current_data_root()) / kBoardsListFile;
}

}  // namespace quenza::data_roots
