// The access token meets realtime traffic only here: the page writes a
// placeholder token into its join and token frames, and the writer puts the
// real one in just before the frame goes out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::cloud::realtime {

// The page's realtime bridge builds its placeholders from the same text: this
// prefix followed by a decimal counter.
inline constexpr std::string_view kPlaceholderTokenPrefix = "quenza-rt-token-ref:";
static_assert(kPlaceholderTokenPrefix.size() == 20);

// True when `frame` is a "phx_join" or "access_token" frame (object or
// five-element array form) whose payload's "access_token" is a placeholder.
// Frames without the quoted key are answered without parsing.
bool carries_token_placeholder(std::string_view frame);

// The frame with the payload's placeholder replaced by `token`, written again
// compactly with every object's keys in byte order; nothing when the frame
// carries no placeholder.
std::optional<std::string> with_token(std::string_view frame, std::string_view token);

}  // namespace quenza::cloud::realtime
