// Private to src/images/: the few text helpers the image code needs (UTF-8
// checks and Unicode white space, as the page and file managers produce).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenza::images::detail {

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Length of the Unicode white space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text);
std::string_view trim_start_unicode(std::string_view text);
std::string_view trim_unicode(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace quenza::images::detail
