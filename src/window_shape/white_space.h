// Trimming Unicode white space (the White_Space property) from UTF-8 text,
// as environment values and typed paths may carry it.
#pragma once

#include <string_view>

namespace quenza::window_shape {

// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace quenza::window_shape
