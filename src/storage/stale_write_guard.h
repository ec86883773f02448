// Keeps writers of one board file in this process from overwriting each
// other's newer content: a per-board writer lock, and a write that is
// skipped when the file on disk holds a higher sync version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "files/file_stamp.h"

namespace quenza::storage {

// Serialises the check and the write of one board file among this process's
// writers (saves, patches, get_board's write-back, sync writes), so no
// writer can replace the file between another's version check and its
// write. Boards hash onto a fixed set of mutexes; a holder never takes a
// second board's lock.
std::unique_lock<std::mutex> lock_board_file(std::string_view board_id);

struct WriteSkipped {};
// The new file's stamp (possibly none), or the skip.
using GuardedWrite = std::variant<std::optional<files::FileStamp>, WriteSkipped>;

// Whether a write of `incoming_version` over `path` is to be skipped: the
// file holds a greater sync version. When `expected_stamp` matches the
// file's current stamp, the file is the one this process wrote last and is
// not read.
bool holds_newer_version(const std::filesystem::path& path, std::int64_t incoming_version,
                         const std::optional<files::FileStamp>& expected_stamp);

// Writes `bytes` over `path` unless the file already holds a sync version
// greater than `incoming_version`. When `expected_stamp` matches the file's
// current stamp, the file is the one this process wrote last and is not
// read. Callers hold lock_board_file for the board.
Result<GuardedWrite> atomic_write_if_not_stale(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               std::int64_t incoming_version,
                                               const std::optional<files::FileStamp>& expected_stamp);

}  // namespace quenza::storage
