// The server's RFC 3339 time texts: read as instants, compared as instants
// where both read (so "Z" and "+00:00", or fractions of different lengths,
// compare by the time they name), and the pull watermark made from one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/rfc3339.h"

namespace quenza::cloud::sync {

using Timestamp = core::Rfc3339Time;

// The RFC 3339 reader's time (core/rfc3339.h); nothing for any other text.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// Negative, zero or positive as `a` is before, at or after `b`: as instants
// when both texts read, else by their bytes.
int compare_timestamps(std::string_view a, std::string_view b);

// The instant written in the given offset with exactly six fraction digits
// ("+00:00" for a zero offset, never "Z").
std::string format_rfc3339_micros(const Timestamp& t);

// The pull watermark for the newest changed row's time: 30 seconds earlier,
// six fraction digits, the row's offset; a text that does not read is kept.
std::string watermark_for(std::string_view candidate);

}  // namespace quenza::cloud::sync
