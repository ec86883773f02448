/*
 * Measures, inspects and deletes data on disk and lists the user folders, asking the file system
 * afresh on each call. The check is lenient: what is missing counts as nothing there, and an
 * unreadable sync state as pending work. Deletion is strict: it first reads the board list and
 * refuses if a board names an account, then removes the list, then the folders, and stops at the
 * first failure.
 */
#include "data_location/local_data.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/capped_read.h"
#include "files/log.h"
#include "files/move_path.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;

namespace quenza::data_location {
namespace {

// lstat also finds a link whose target is gone, which stat would report as missing, so such a link
// still gets deleted.
bool path_exists_nofollow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// A link is removed itself, never followed.
Result<void> remove_tree(const fs::path& p, std::string_view what) {
  // A path that is already gone is no error for remove_all.
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail("Failed to delete " + std::string(what) + ": " + ec.message());
  return ok();
}

}  // namespace

// Adds the lengths of regular files, not the disk blocks they take. Links are not followed, so a
// link to a parent folder cannot cause endless recursion.
std::uint64_t dir_size(const fs::path& dir_path) {
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return 0;
  std::uint64_t total = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    fs::path p = dir_path / n;
    unsigned char type = e->d_type;
    struct stat st;
    // Some file systems do not fill in d_type, so lstat decides. DT_LNK here stands for anything
    // that is neither file nor folder, and is not counted.
    if (type == DT_UNKNOWN) {
      if (::lstat(p.c_str(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) {
      if (::lstat(p.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    } else if (type == DT_DIR) {
      total += dir_size(p);
    }
  }
  ::closedir(dir);
  return total;
}

LocalBoardsCheck check_local_boards(const data_roots::DataRoots& roots) {
  LocalBoardsCheck c;
  auto local = roots.local_data_dir();
  if (!local) return c;
  const fs::path state = *local / data_roots::kSyncStateFile;
  struct stat st;
  if (::stat(state.c_str(), &st) == 0) {
    auto doc = files::read_json_file(state);
    if (!doc) {
      c.hasPendingSyncOperations = true;  // unreadable: assume there may be some
    } else if (const auto* o = doc->if_object()) {
      const auto* ops = o->if_contains("pendingOperations");
      // A missing key, another type or an empty array all mean nothing is pending.
      c.hasPendingSyncOperations = ops && ops->is_array() && !ops->get_array().empty();
    }
  }
  const fs::path list = *local / data_roots::kBoardsListFile;
  // Images are counted only when the board list exists; image files alone do not report local
  // boards.
  if (::stat(list.c_str(), &st) == 0) {
    c.boardCount = files::count_listed_boards(list);
    c.imageCount = files::count_files_in_dir(*local / data_roots::kImagesDir);
  }
  c.hasLocalBoards = c.boardCount > 0;
  return c;
}

Result<void> delete_local_data(const data_roots::DataRoots& roots) {
  fs::path local = TRY(roots.local_data_dir());
  const fs::path list = local / data_roots::kBoardsListFile;
  struct stat st;
  if (::stat(list.c_str(), &st) == 0) {
    // A list that exists but cannot be read ends the call before anything is deleted, since the
    // owner of the boards is then unknown.
    auto doc = TRY(files::read_json_file(list));
    const auto* o = doc.if_object();
    const auto* boards = o ? o->if_contains("boards") : nullptr;
    if (boards && boards->is_array())
      for (const auto& b : boards->get_array())
        if (const auto* bo = b.if_object(); bo && bo->contains("userId") && bo->at("userId").is_string())
          return fail(
              "Local boards belong to a signed-in account and were not deleted. Sign in to that "
              "account to manage them.");
  }
  // The list goes before the folders, so a later failure cannot leave it naming boards whose files
  // are gone.
  if (path_exists_nofollow(list) && ::unlink(list.c_str()) != 0)
    return fail(std::string("Failed to delete boards.json: ") + std::strerror(errno) +
                " (os error " + std::to_string(errno) + ")");
  const std::pair<std::string_view, std::string_view> folders[] = {
      {data_roots::kBoardsDir, "boards directory"},
      {data_roots::kImagesDir, "images directory"},
      {data_roots::kQuarantineDir, "quarantine directory"}};
  // Missing folders are skipped, so a call repeated after a failure carries on with what is left.
  for (const auto& [name, what] : folders)
    if (path_exists_nofollow(local / name)) TRY(remove_tree(local / name, what));
  files::log::info(files::log::kUserData, "Deleted all local boards");
  return ok();
}

Result<std::vector<std::string>> list_users(const data_roots::DataRoots& roots) {
  fs::path app = TRY(roots.app_data_dir());
  const fs::path users = app / data_roots::kUsersDir;
  std::vector<std::string> ids;
  struct stat st;
  if (::stat(users.c_str(), &st) != 0) return ids;
  DIR* dir = ::opendir(users.c_str());
  if (!dir)
    return fail(std::string("Failed to read users directory: ") + std::strerror(errno) +
                " (os error " + std::to_string(errno) + ")");
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // stat follows links, so a link to a folder is listed too, unlike in dir_size.
    if (::stat((users / name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Folders whose names are not valid user ids are passed over without an error.
    if (!files::is_valid_utf8(name) || !data_roots::validate_user_id(name)) continue;
    ids.push_back(std::move(name));
  }
  ::closedir(dir);
  return ids;
}

}  // namespace quenza::data_location
