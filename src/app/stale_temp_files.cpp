/*
 * Sweeps the data folders for temporary files whose writer has ended, taking the writer's process
 * id from the file name. Each root is swept together with its known subfolders, and failures are
 * passed over without stopping the sweep. With the default check it must run before this process
 * writes, because files carrying its own id count as leftovers.
 */
#include "app/stale_temp_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/move_path.h"
#include "data_roots/data_roots.h"

namespace fs = std::filesystem;

namespace quenza::app {
namespace {

// Collects the names before the caller deletes anything, so the folder does not change while it is
// being read. A folder that cannot be opened gives an empty list.
std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The fixed temporary name the offline queue's saves used before they named
// their writer; only an earlier version of the program can have left it.
constexpr std::string_view kOldQueueTemp = "offline_queue.json.tmp";

// Tries the save pattern, then the move pattern; a name that fits neither gives no id, and
// sweep_folder leaves that file alone.
std::optional<long> writer_pid(std::string_view name) {
  if (auto pid = files::temp_file_writer_pid(name)) return pid;
  return files::moving_file_writer_pid(name);
}

// lstat looks at the entry itself, so a symbolic link is refused rather than followed.
bool remove_regular_file(const fs::path& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(file.c_str()) == 0;
}

std::size_t sweep_folder(const fs::path& dir, const ProcessAlive& alive) {
  std::size_t removed = 0;
  for (const auto& name : entry_names(dir)) {
    auto pid = writer_pid(name);
    if (!pid || alive(*pid)) continue;
    if (remove_regular_file(dir / name)) ++removed;
  }
  return removed;
}

std::size_t sweep_root(const fs::path& root, const ProcessAlive& alive) {
  std::size_t removed = sweep_folder(root, alive);
  // This name carries no process id, so it goes without asking alive.
  if (remove_regular_file(root / kOldQueueTemp)) ++removed;
  for (std::string_view sub : {data_roots::kBoardsDir, data_roots::kImagesDir, data_roots::kQuarantineDir}) {
    const fs::path dir = root / sub;
    if (is_dir(dir)) removed += sweep_folder(dir, alive);
  }
  return removed;
}

}  // namespace

bool process_alive_at_start(long pid) {
  if (pid == static_cast<long>(::getpid())) return false;
  // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does but
  // belongs to someone else. If an unrelated process now has the id, the file stays until a later
  // sweep.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t remove_stale_temp_files(const fs::path& app_data_dir, const ProcessAlive& alive) {
  // The application folder itself holds window-state.json, and boards/ and
  // images/ of the layout from before data roots until it is moved.
  std::size_t removed = sweep_root(app_data_dir, alive);
  const fs::path local = app_data_dir / data_roots::kLocalDir;
  if (is_dir(local)) removed += sweep_root(local, alive);
  const fs::path users = app_data_dir / data_roots::kUsersDir;
  if (is_dir(users))
    for (const auto& name : entry_names(users))
      if (is_dir(users / name)) removed += sweep_root(users / name, alive);
  return removed;
}

}  // namespace quenza::app
