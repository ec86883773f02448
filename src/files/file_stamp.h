// What identifies one version of a file on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quenza::files {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// None when the metadata cannot be read (symbolic links are followed).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// A missing stamp matches nothing, not even another missing stamp: a file we
// cannot identify is never assumed to be the one we wrote.
inline bool same_file_version(const std::optional<FileStamp>& a,
                              const std::optional<FileStamp>& b) {
  return a && b && *a == *b;
}

}  // namespace quenza::files
