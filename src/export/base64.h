// The strict Base64 decoder (core/base64.h) for texts that hold text, such
// as the export path header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenza::export_file {

// None for a character outside the alphabet, missing or misplaced padding,
// or bits left over that are not zero.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quenza::export_file
