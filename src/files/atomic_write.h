// Replacing a file so that a reader, or a crash at any moment, sees either
// the whole old content or the whole new content.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "files/file_stamp.h"

namespace quenza::files {

// Writes `bytes` to a fresh temporary file beside `target` (its extension
// replaced by "tmp.{pid}.{counter}", created exclusively), flushes it, renames
// it over the target and flushes the folder. Never creates folders. Gives the
// stamp of the new file (none when its metadata could not be read).
Result<std::optional<FileStamp>> atomic_write(const std::filesystem::path& target,
                                              std::string_view bytes);

// atomic_write in two steps, for a file that must not land before another
// one has: `stage` writes and flushes the temporary file beside `target`;
// `commit` renames it over the target and flushes the folder. One that is
// dropped without being committed removes its temporary file, so a write
// given up leaves the target and its folder as they were.
class StagedWrite {
 public:
  static Result<StagedWrite> stage(const std::filesystem::path& target, std::string_view bytes);
  // The stamp of the new file, as atomic_write gives it. A refused rename
  // removes the temporary file.
  Result<std::optional<FileStamp>> commit() &&;

  StagedWrite(StagedWrite&& other) noexcept
      : target_(std::move(other.target_)), tmp_(std::move(other.tmp_)), stamp_(other.stamp_),
        pending_(std::exchange(other.pending_, false)) {}
  // Gives up the write this one held, if any.
  StagedWrite& operator=(StagedWrite&& other) noexcept;
  StagedWrite(const StagedWrite&) = delete;
  ~StagedWrite();

 private:
  StagedWrite() = default;
  std::filesystem::path target_, tmp_;
  std::optional<FileStamp> stamp_;
  bool pending_ = false;
};

// The temporary path that a write with counter value `n` uses.
std::filesystem::path temp_path_for(const std::filesystem::path& target, std::uint64_t n);

// The process id in a file name of the form temp_path_for gives
// ("{stem}.tmp.{pid}.{n}"), or none for any other name.
std::optional<long> temp_file_writer_pid(std::string_view file_name);

// Time spent in device flushes by atomic_write since the process started, in
// nanoseconds (file and folder flushes together). Read by the benchmark.
std::uint64_t total_flush_nanoseconds();

}  // namespace quenza::files
