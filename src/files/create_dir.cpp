/*
 * Builds a path from the top down by recursing to the nearest ancestor that exists, then making
 * each folder on the way back.
 */
#include "files/create_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/os_error.h"

namespace fs = std::filesystem;

namespace quenza::files {

Result<void> create_dir_all(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return os_failure("", EEXIST);
  }
  fs::path parent = dir.parent_path();
  // A bare relative name has an empty parent and the root is its own parent; both end the
  // recursion.
  if (!parent.empty() && parent != dir) TRY(create_dir_all(parent));
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int err = errno;
    // Another thread may have made it meanwhile; only a folder counts.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
    return os_failure("", err);
  }
  return ok();
}

}  // namespace quenza::files
