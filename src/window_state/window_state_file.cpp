/*
 * Carries the placement between the tracker and window-state.json. Reading turns a failure into no
 * saved placement, so start-up can go on; saving takes a snapshot, finds the path and writes, and
 * its failures end in the log, not at the caller of save_window_state.
 */
#include <system_error>

#include "logging/log.h"
#include "shell_api/app_handle.h"
#include "files/atomic_write.h"
#include "files/capped_read.h"
#include "window_state/main_window.h"
#include "window_state/saved_window_json.h"

namespace quenza::window_state {

std::optional<std::filesystem::path> window_state_path(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  // With an error code this overload does not throw for a folder it cannot make, and a folder that
  // already exists is no error.
  std::filesystem::create_directories(*dir, ec);
  // A failed is_directory query returns false, so it too ends as no path.
  if (ec || !std::filesystem::is_directory(*dir, ec)) return std::nullopt;
  return *dir / std::string(kWindowStateFile);
}

std::optional<SavedWindow> read_saved_window(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  // Missing, unreadable (a folder in its place, say) or not UTF-8: as if
  // nothing was saved, without a word in the log.
  files::CappedRead read = files::read_file_capped(*path, kWindowStateFile);
  if (!read.ok()) return std::nullopt;
  const std::string& text = read.text;
  auto parsed = parse_saved_window(text);
  if (!parsed) {
    log::warn(kLogTarget, "{} did not parse, opening maximized: {}", kWindowStateFile,
              parsed.message());
    return std::nullopt;
  }
  return *parsed;
}

Result<void> write_saved_window(const std::filesystem::path& path, const SavedWindow& saved) {
  const std::string text = saved_window_to_json(saved);
  auto written = files::atomic_write(path, text);
  if (!written) return fail_with(format("Failed to write {}: ", kWindowStateFile), std::move(written).error());
  return ok();
}

void save_window_state(shell::AppHandle& app) {
  auto tracker = app.state().try_get<WindowTracker>();
  if (!tracker) return;
  // The snapshot is a copy, so the tracker's lock is not held while the file is written.
  const SavedWindow saved = tracker->snapshot();
  auto path = window_state_path(app);
  if (!path) {
    log::warn(kLogTarget, "No app data dir; {} not saved", kWindowStateFile);
    return;
  }
  if (auto written = write_saved_window(*path, saved); !written)
    log::warn(kLogTarget, "{}", written.message());
}

}  // namespace quenza::window_state
