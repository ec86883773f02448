/*
 * Decides whether a board file may be replaced, and replaces it. The caller takes the board's lock
 * first, since the check and the write here do not take it themselves. A matching stamp settles
 * the check without a read; otherwise the version is probed from the file's text.
 */
#include "storage/stale_write_guard.h"

#include <array>
#include <functional>

#include "files/atomic_write.h"
#include "storage/board_file.h"
#include "files/capped_read.h"
#include "files/log.h"

namespace quenza::storage {

std::unique_lock<std::mutex> lock_board_file(std::string_view board_id) {
  // Boards whose hashes agree modulo 64 share a mutex: hashes 5 and 69 both use slot 5.
  static std::array<std::mutex, 64> locks;
  return std::unique_lock<std::mutex>(locks[std::hash<std::string_view>{}(board_id) % locks.size()]);
}

bool holds_newer_version(const std::filesystem::path& path, std::int64_t incoming_version,
                         const std::optional<files::FileStamp>& expected_stamp) {
  if (expected_stamp && files::same_file_version(files::file_stamp(path), expected_stamp)) return false;

  files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
  if (r.ok()) {
    // An equal version does not block: with 7 on disk, 7 is written and 6 is skipped. A failed
    // read or a text without a version also lets the write go ahead.
    if (auto v = storage::probe_board_sync_version(r.text); v && *v > incoming_version) {
      files::log::debug(files::log::kLocking,
                          "atomic_write_if_not_stale: skipping write, on-disk sync_version " +
                              std::to_string(*v) + " > incoming " +
                              std::to_string(incoming_version));
      return true;
    }
  }
  return false;
}

Result<GuardedWrite> atomic_write_if_not_stale(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               std::int64_t incoming_version,
                                               const std::optional<files::FileStamp>& expected_stamp) {
  if (holds_newer_version(path, incoming_version, expected_stamp)) return GuardedWrite(WriteSkipped{});
  return GuardedWrite(TRY(files::atomic_write(path, bytes)));
}

}  // namespace quenza::storage
