// The forms in which placements appear in the log, e.g.
//   Maximize { on: Some(Rect { x: 0, y: 0, width: 1920, height: 1080 }), normal: None }
#pragma once

#include <optional>
#include <span>
#include <string>

#include "window_state/placement.h"
#include "window_state/rect.h"

namespace quenza::window_state {

std::string debug_form(const Rect& r);
std::string debug_form(const SavedWindow& s);
std::string debug_form(const WindowPlacement& p);
std::string debug_form(const std::optional<Rect>& r);
std::string debug_form(const std::optional<SavedWindow>& s);
std::string debug_form(std::span<const Rect> list);

// "Main window placement: {} (saved {}, monitors {}, primary {})"
std::string placement_log_message(const WindowPlacement& placement,
                                  const std::optional<SavedWindow>& saved,
                                  std::span<const Rect> monitors,
                                  const std::optional<Rect>& primary);

}  // namespace quenza::window_state
