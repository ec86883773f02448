// Temporary files that an interrupted write left in the data folders. A
// board, list, queue or picture save writes "{stem}.tmp.{pid}.{n}" and
// renames it over its target, and a move across devices copies into
// "{name}.moving.{pid}.{n}" first; a crash or kill in between leaves the
// temporary file behind, and nothing else would ever remove it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace quenza::app {

// Whether the process with this id is still running.
using ProcessAlive = std::function<bool(long pid)>;

// The answer of the operating system; a process of another user counts as
// running. This process itself counts as ended: at start-up it has written
// nothing yet, so a file carrying its id was left by an earlier process that
// had the same id.
bool process_alive_at_start(long pid);

// Removes, in the application's data folder, in each data root (`local/` and
// every folder in `users/`) and in their `boards/`, `images/` and
// `quarantine/` folders, the regular files named as temporary files of a
// process that is no longer running, and in each root the
// "offline_queue.json.tmp" that versions before the named queue saves left.
// Nothing else is touched: no other name, no file of a live process, no
// folder, no link. Gives how many files went.
std::size_t remove_stale_temp_files(const std::filesystem::path& app_data_dir,
                                    const ProcessAlive& alive = process_alive_at_start);

}  // namespace quenza::app
