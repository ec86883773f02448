#include "app/stale_temp_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "data_roots/data_roots.h"

namespace fs = std::filesystem;

namespace quenza::app {
namespace {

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

std::size_t sweep_folder(const fs::path& dir, const ProcessAlive& alive) {
  std::size_t removed = 0;
  for (const auto& name : entry_names(dir)) {
    auto pid = files::temp_file_writer_pid(name);
    if (!pid || alive(*pid)) continue;
    const fs::path file = dir / name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

std::size_t sweep_root(const fs::path& root, const ProcessAlive& alive) {
  std::size_t removed = sweep_folder(root, alive);
  for (std::string_view sub : {data_roots::kBoardsDir, data_roots::kImagesDir}) {
    const fs::path dir = root / sub;
    if (is_dir(dir)) removed += sweep_folder(dir, alive);
  }
  return removed;
}

}  // namespace

bool process_alive_at_start(long pid) {
  if (pid == static_cast<long>(::getpid())) return false;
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
