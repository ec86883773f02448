/*
 * Reads and writes a root's sync-state.json and creates it on the first read. Callers that change
 * the state hold the lock across read and write.
 */
#include "storage/sync_state.h"

#include <cerrno>
#include <system_error>

#include "files/atomic_write.h"
#include "files/capped_read.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

// The whole file, without the cap of the other data files: the state of a
// root is small and must never be unreadable merely for its size.
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  files::CappedRead r = files::read_file_capped(path, "sync-state.json", files::kUncappedRead);
  if (!r.ok()) {
    // A missing file becomes an empty optional, which leads to a fresh state. Other failures stay
    // errors, so an unreadable file is not replaced by a new device identity.
    if (r.error.not_found()) return std::optional<std::string>();
    return r.error.as_error();
  }
  return std::optional<std::string>(std::move(r.text));
}

}  // namespace

std::unique_lock<std::mutex> lock_sync_state() {
  static std::mutex m;
  return std::unique_lock<std::mutex>(m);
}

Result<void> write_sync_state(const fs::path& path, const SyncState& state) {
  std::string bytes = serialize_sync_state(state);
  auto written = files::atomic_write(path, bytes);
  if (!written) return fail_with("Failed to write sync-state.json: ", std::move(written).error());
  return ok();
}

Result<SyncState> read_sync_state(const fs::path& path) {
  auto text = TRY(read_whole(path));
  if (!text) {
    SyncState fresh;
    fresh.deviceId = new_uuid_v4();
    // If this write fails the error is returned, so no caller gets a device id that was not
    // stored.
    TRY(write_sync_state(path, fresh));
    return fresh;
  }
  auto state = parse_sync_state(*text);
  if (!state) return fail("Failed to parse sync-state.json: " + state.message());
  return std::move(state).value();
}

Result<SyncState> load_sync_state(const fs::path& path) {
  // Needed even for reading: two first readers could otherwise each create a device id.
  auto lock = lock_sync_state();
  return read_sync_state(path);
}

}  // namespace quenza::storage
