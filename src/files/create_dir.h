// Making a folder with its missing parents.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace quenza::files {

// Creates `dir` and its missing parents with mode 0777 (before the umask).
// An existing folder is success; a file in the way fails with EEXIST.
// Gives the OS error text ("File exists (os error 17)").
Result<void> create_dir_all(const std::filesystem::path& dir);

}  // namespace quenza::files
