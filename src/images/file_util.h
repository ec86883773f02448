// Private to src/images/: plain file reads and writes with the operating
// system's error texts ("No such file or directory (os error 2)").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "core/result.h"
#include "files/os_error.h"
#include "images/images.h"

namespace quenza::images::detail {

// stat() (links followed) or lstat(); the errno on failure.
struct StatResult {
  bool ok = false;
  int err = 0;
  struct stat st {};
  bool is_regular() const { return ok && S_ISREG(st.st_mode); }
};
StatResult stat_path(const std::filesystem::path& path, bool follow_links = true);

// The whole file. With `cap`, at most cap + 1 bytes are read, so a file that
// grew past the cap is seen as larger than it (the caller compares).
struct ReadResult {
  bool ok = false;
  int err = 0;
  Bytes bytes;
};
ReadResult read_all(const std::filesystem::path& path, std::optional<std::uint64_t> cap = std::nullopt);

// Replaces `path` with `bytes` the way board files are replaced: through a
// temporary file beside it and a rename, so that a failed write (a full
// disk, a crash) leaves the old file whole and never a partial or empty one.
// A symbolic link at `path` is refused, never written through or replaced.
Result<void> write_replacing(const std::filesystem::path& path, ByteView bytes);

std::string megabytes_text(std::uint64_t bytes);  // bytes / 1 MiB with two decimals

}  // namespace quenza::images::detail
