// Click-through of the main window: the window lets clicks pass everywhere
// but over the page's compact bar. Turned off at every page load.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "click_through/click_through_state.h"
#include "click_through/click_through_window.h"
#include "core/result.h"
#include "shell_api/app_handle.h"
#include "window_shape/pixel_rect.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::click_through {

// The main thread of the application, as click-through posts to it.
std::shared_ptr<MainThread> main_thread_of(const std::shared_ptr<shell::AppHandle>& app);

// set_click_through for the window of the webview `label`. `bar` is the
// page's rectangle already converted (to_pixel_rect; none, as for a bar that
// converts to nothing, ends click-through). Fails only when the webview has
// no window or the poll thread cannot be started.
Result<void> set_click_through(const std::shared_ptr<shell::AppHandle>& app,
                               std::string_view label, std::optional<window_shape::PixelRect> bar,
                               std::uint64_t seq);

// Stops the click-through poll and makes the window take the mouse again.
// Waits for the main thread (at most 500 ms), so it must not be called there.
void stop_click_through(const std::shared_ptr<shell::AppHandle>& app);

// The command set_click_through.
void register_click_through_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::click_through
