// Moving files and folders between data roots, which may lie on different
// devices: a rename when it works, else a copy followed by removing the
// source. Also the folder merge and the small counts the data-root moves
// report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza::files {

// The names in a folder but "." and "..". Fails with `open_error` or
// `entry_error` followed by the system's error text.
Result<std::vector<std::string>> list_dir_names(const std::filesystem::path& dir,
                                                std::string_view open_error,
                                                std::string_view entry_error);

Result<void> move_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Files go through a temporary name beside the destination
// ("{name}.moving.{pid}.{n}"), so a failed copy never leaves a partial file
// under the final name.
Result<void> copy_then_remove(const std::filesystem::path& from, const std::filesystem::path& to);

// The process id in a temporary name that copy_then_remove gives
// ("{name}.moving.{pid}.{n}"), or none for any other name.
std::optional<long> moving_file_writer_pid(std::string_view file_name);

// Moves every entry of `source` into `destination` unless the destination
// already holds that name; gives the number of entries left behind. A
// missing source gives 0 and creates nothing. The source folder stays.
Result<std::uint64_t> merge_directory(const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

// The length of the "boards" array of a boards.json; 0 for anything else.
std::uint64_t count_listed_boards(const std::filesystem::path& boards_json);
// Regular files directly in `dir` (links followed); 0 when it cannot be listed.
std::uint64_t count_files_in_dir(const std::filesystem::path& dir);

// Lossy UTF-8 text of a file name, for log lines.
std::string display_name(const std::filesystem::path& name);

// For tests: replaces rename(2) in move_path, e.g. to fail with EXDEV as a
// move across devices does. Returns 0 or -1 with errno set.
using RenameFunction = std::function<int(const char* from, const char* to)>;
void set_rename_for_test(RenameFunction rename);

}  // namespace quenza::files
