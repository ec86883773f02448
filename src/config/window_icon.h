// The default window icon, drawn in code so the executable carries no image
// file for it.
#pragma once

#include "config/generated_context.h"

namespace quenza::config {

// 32 x 32 RGBA: a teal (#277a7b) rounded square with a white ring-and-tail
// mark, transparent corners, edges anti-aliased.
WindowIcon make_default_window_icon();

}  // namespace quenza::config
