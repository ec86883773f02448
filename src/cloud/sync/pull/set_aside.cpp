/*
 * Renames a board's file to a side name stamped with the clock, then drops what the bookkeeping
 * knew about that board. One stamp is taken per call and serves each attempt, so the candidates
 * differ only in their numeric suffix. A taken name leads to the next attempt; other failures end
 * the call with an error and leave the bookkeeping alone.
 */
#include "cloud/sync/pull/set_aside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "logging/format.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

// Nanoseconds since the Unix epoch, as a positive distance.
std::string clock_stamp() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Negating after the cast to unsigned stays well defined even for the smallest signed value,
  // where -ns would overflow.
  unsigned long long magnitude = ns < 0 ? 0ULL - static_cast<unsigned long long>(ns)
                                        : static_cast<unsigned long long>(ns);
  return std::to_string(magnitude);
}

}  // namespace

Result<fs::path> set_aside_board_file(const fs::path& boards_dir, std::string_view board_id) {
  const std::string stamp = clock_stamp();
  auto source = storage::board_file_path(boards_dir, board_id);
  if (!source) return std::move(source).error();
  for (int attempt = 1; attempt <= kSetAsideNameAttempts; ++attempt) {
    std::string name = format("board-{}.json.corrupt-{}", board_id, stamp);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    auto target = security::ensure_path_within(boards_dir, boards_dir / name);
    if (!target) return std::move(target).error();
    std::error_code ec;
    // If the test itself fails it answers false, and the rename below decides.
    if (fs::exists(*target, ec)) continue;
    // The test above and the rename are two steps: a name taken in between
    // is not replaced, the next one is tried.
    if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) {
      // Forgotten only after the rename worked, because the remembered state describes the file
      // that has just left this path.
      storage::forget_known_sync_version(board_id);
      storage::forget_dirty_elements(board_id);
      return *target;
    }
    int err = errno;
    if (err == EEXIST) continue;
    return Error(format("Failed to set aside board file {}: {}", board_id, std::strerror(err)));
  }
  return Error(format("Failed to set aside board file {}: {} candidate names were all taken",
                      board_id, kSetAsideNameAttempts));
}

}  // namespace quenza::cloud::sync
