// The one written form of a 64-bit float: the shortest digits that read back
// to the same value; whole numbers keep ".0" (3.0); magnitudes from 1e16 up and
// below 1e-5 use an exponent with a lower-case "e" and no plus sign (1e16,
// 1.5e-7). std::to_chars picks the same digits but writes "1e+16".
#pragma once

#include <cstddef>
#include <string>

namespace quenza::json {

inline constexpr std::size_t kMaxDoubleChars = 32;

// Writes a finite `d` into `out` (at least kMaxDoubleChars bytes) and returns
// the length. Non-finite values are the writer's business (JSON null).
std::size_t format_double(double d, char* out);
std::string format_double(double d);

}  // namespace quenza::json
