#include "storage/sync_state.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "storage/atomic_write.h"
#include "storage/capped_read.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

std::string os_error_text(int err) {
  return std::error_code(err, std::generic_category()).message() + " (os error " +
         std::to_string(err) + ")";
}

// The whole file, without the cap of the other data files: the state of a
// root is small and must never be unreadable merely for its size.
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("Failed to read sync-state.json: " + os_error_text(ec.value()));
  if (!fs::exists(status)) return std::optional<std::string>();
  if (fs::is_directory(status))
    return fail("Failed to read sync-state.json: " + os_error_text(EISDIR));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Failed to read sync-state.json: " + os_error_text(errno ? errno : EIO));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return fail("Failed to read sync-state.json: " + os_error_text(EIO));
  if (!is_valid_utf8(text))
    return fail("Failed to read sync-state.json: stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

}  // namespace

std::unique_lock<std::mutex> lock_sync_state() {
  static std::mutex m;
  return std::unique_lock<std::mutex>(m);
}

Result<void> write_sync_state(const fs::path& path, const SyncState& state) {
  std::string bytes = serialize_sync_state(state);
  auto written = atomic_write(path, bytes);
  if (!written) return fail("Failed to write sync-state.json: " + written.message());
  return ok();
}

Result<SyncState> read_sync_state(const fs::path& path) {
  auto text = TRY(read_whole(path));
  if (!text) {
    SyncState fresh;
    fresh.deviceId = new_uuid_v4();
    TRY(write_sync_state(path, fresh));
    return fresh;
  }
  auto state = parse_sync_state(*text);
  if (!state) return fail("Failed to parse sync-state.json: " + state.message());
  return std::move(state).value();
}

Result<SyncState> load_sync_state(const fs::path& path) {
  auto lock = lock_sync_state();
  return read_sync_state(path);
}

}  // namespace quenza::storage
