// What the page hears of files dropped on the window: the drag events and
// their payloads, and the read grants of exactly the dropped paths. The GTK
// drop handler reports through here, and so does the test-only drop command,
// so a test drives the same grants and events a real drop makes.
#pragma once

#include <string>
#include <vector>

#include "shell_api/app_handle.h"

namespace quenza::shell {

// {"paths": [...], "position": {"x", "y"}}, or only the position.
std::string drag_payload(const std::vector<std::string>* paths, int x, int y);

// Grants reads of each dropped path (nothing else), then sends
// "quenza://drag-drop". With `send_enter` a "quenza://drag-enter" comes first,
// for a drop whose drag was never announced.
void report_file_drop(AppHandle& app, const std::vector<std::string>& paths, int x, int y,
                      bool send_enter);

}  // namespace quenza::shell
