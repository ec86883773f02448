// The data roots below the application's data folder: `local/` while nobody
// is signed in, `users/{id}/` for an account. Folders are created on demand,
// so a fresh installation or a deleted folder needs no set-up step.
//
// The application's data folder is passed in as a resolver (the shell's path
// resolver in the app, a temporary folder in tests), and so is the source of
// the current user id (the process-wide user context by default).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "files/create_dir.h"

namespace quenza::data_roots {

using AppDataDirResolver = std::function<Result<std::filesystem::path>()>;
using UserIdSource = std::function<std::optional<std::string>()>;

// Folder names and file names of a data root.
inline constexpr std::string_view kLocalDir = "local";
inline constexpr std::string_view kUsersDir = "users";
inline constexpr std::string_view kBoardsDir = "boards";
inline constexpr std::string_view kImagesDir = "images";
inline constexpr std::string_view kQuarantineDir = "quarantine";
inline constexpr std::string_view kBoardsListFile = "boards.json";
inline constexpr std::string_view kSyncStateFile = "sync-state.json";
inline constexpr std::string_view kOfflineQueueFile = "offline_queue.json";

using files::create_dir_all;

class DataRoots {
 public:
  explicit DataRoots(AppDataDirResolver app_data_dir, UserIdSource user_id = {});

  std::optional<std::string> current_user_id() const;

  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> user_data_dir(std::string_view user_id) const;
  Result<std::filesystem::path> local_data_dir() const;
  // Reads the user context once per call.
  Result<std::filesystem::path> current_data_root() const;
  Result<std::filesystem::path> boards_dir() const;
  Result<std::filesystem::path> images_dir() const;
  // Creates the root, not the file.
  Result<std::filesystem::path> sync_state_path() const;
  Result<std::filesystem::path> boards_list_path() const;

 private:
  AppDataDirResolver app_data_dir_;
  UserIdSource user_id_;
};

// `boards` / `images` inside a root already resolved (created when missing).
Result<std::filesystem::path> boards_dir_in(const std::filesystem::path& root);
Result<std::filesystem::path> images_dir_in(const std::filesystem::path& root);

}  // namespace quenza::data_roots
