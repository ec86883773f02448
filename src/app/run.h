// The program's life cycle: preparing the environment, registering the
// hooks, services and shared state with the webview shell, building the
// configuration and running the event loop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell_api/app_builder.h"

namespace quenza::shell {
class InstanceLock;
}

namespace quenza::app {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER to "1" unless it is present (a present
// value, even "0" or empty, is kept). Must run before GTK or WebKit exist.
// Many virtual and remote displays show nothing without it. Where GL is
// software only (Mesa's llvmpipe) it is also the faster and lighter way: the
// DMA-BUF renderer composites through llvmpipe there, which keeps 3.5 to 9
// cores busy, adds 105 to 170 MB and draws a changing canvas no sooner
// (bench/webkit_floor.py measures both).
//
// It also gives the processes WebKit spawns a fixed mmap threshold through
// GLIBC_TUNABLES (added to what the variable holds; a threshold already
// named there is kept). glibc otherwise raises the threshold each time a
// large mapped block is freed, up to 32 MiB, and from then on serves the
// canvas buffers and decoded pictures of the web process from its heap,
// where what they leave when freed mostly stays resident: from one run to
// the next the web process held 40 to 140 MB more at rest for the same page.
// Blocks from 128 KiB up stay mapped, and go back to the system when freed.
Result<void> prepare_environment();

inline constexpr const char* kMmapThresholdTunable = "glibc.malloc.mmap_threshold";
inline constexpr std::size_t kWebProcessMmapThreshold = 128 * 1024;

// GLIBC_TUNABLES as `prepare_environment` leaves it, given its value (or null).
std::string with_web_process_malloc_tunables(const char* given);

// Registers everything with a new builder, in the order the shell relies on.
shell::AppBuilder make_app_builder();

// Takes the lock of the application's data folder (XDG_DATA_HOME or
// ~/.local/share, then `identifier`), creating the folder. When another
// instance holds it, hands this start over to it and gives null.
Result<std::shared_ptr<shell::InstanceLock>> claim_data_folder(const std::string& identifier);

// Never returns: the event loop ends the process. `platform` builds the
// application (the GTK shell in the program).
[[noreturn]] void run(const shell::PlatformBuilder& platform, std::vector<std::string> args);

// The page-load hook: at every start of a page load in the main webview,
// turns click-through off on a "click-through-reset" thread and closes every
// open realtime socket.
void reset_on_page_load(shell::AppHandle& app, const shell::WebviewRef& webview,
                        const shell::PageLoadNotice& notice);

// The run-event callback: saves the main window's placement at the final exit.
void on_run_event(shell::AppHandle& app, shell::RunEvent event);

}  // namespace quenza::app
