// Where in a text something went wrong, for error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenza::json {

// " at line L column C" (both 1-based; the column counts bytes).
std::string describe_position(std::string_view text, std::size_t offset);

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF included), or npos when the text is valid.
std::size_t find_invalid_utf8(std::string_view text);

}  // namespace quenza::json
