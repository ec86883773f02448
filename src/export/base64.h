// Standard Base64 (RFC 4648, "+" and "/", "=" padding), decoded strictly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenza::export_file {

// None for a character outside the alphabet, missing or misplaced padding,
// or bits left over that are not zero.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quenza::export_file
