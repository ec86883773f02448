// Standard Base64 (RFC 4648, "+" and "/", "=" padding), decoded strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza {

// Fails on a length that is not a multiple of four ("Invalid input length"),
// a character outside the alphabet ("Invalid symbol 33, offset 2."), missing
// or misplaced padding ("Invalid padding"), and bits left over that are not
// zero ("Invalid last symbol 66, offset 3."), so one text means one set of
// bytes.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Standard Base64 with "=" padding.
std::string encode_base64(std::string_view bytes);

}  // namespace quenza
