// White space in the Unicode sense (the ASCII blanks, NEL, NBSP and the
// spaces of the Zs, Zl and Zp categories) taken off both ends of UTF-8
// text; what lies between is kept as it is.
#pragma once

#include <string_view>

namespace quenza::core {

std::string_view trim_unicode_space(std::string_view text);

}  // namespace quenza::core
