// Replacing a file so that a reader, or a crash at any moment, sees either
// the whole old content or the whole new content.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "files/file_stamp.h"

namespace quenza::files {

// Writes `bytes` to a fresh temporary file beside `target` (its extension
// replaced by "tmp.{pid}.{counter}", created exclusively), flushes it, renames
// it over the target and flushes the folder. Never creates folders. Gives the
// stamp of the new file (none when its metadata could not be read).
Result<std::optional<FileStamp>> atomic_write(const std::filesystem::path& target,
                                              std::string_view bytes);

// The temporary path that a write with counter value `n` uses.
std::filesystem::path temp_path_for(const std::filesystem::path& target, std::uint64_t n);

// The process id in a file name of the form temp_path_for gives
// ("{stem}.tmp.{pid}.{n}"), or none for any other name.
std::optional<long> temp_file_writer_pid(std::string_view file_name);

// Time spent in device flushes by atomic_write since the process started, in
// nanoseconds (file and folder flushes together). Read by the benchmark.
std::uint64_t total_flush_nanoseconds();

}  // namespace quenza::files
