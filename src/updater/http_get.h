// One HTTPS GET with libcurl (plain http only to a loopback host), streamed
// to the caller. Blocking: run it on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::updater {

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15000};
  // A transfer that receives nothing for this long is given up.
  std::chrono::milliseconds stall_timeout{30000};
  // Zero: no limit on the whole transfer.
  std::chrono::milliseconds total_timeout{0};
  std::uint64_t max_bytes = 0;  // zero: no limit
};

struct HttpSink {
  // Once, before the first byte of the body, with the declared length.
  std::function<Result<void>(std::optional<std::uint64_t> content_length)> on_start;
  // Each piece of the body, in order.
  std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// Whether `url` may be fetched: https, or http to 127.0.0.1, ::1 or localhost.
Result<void> check_update_url(const std::string& url);

// Fails with a text that begins "error sending request for url ({url})" when
// the server could not be reached or stopped sending, with the sink's own
// error when it refused a piece, and with the status for a non-2xx answer.
Result<void> http_get(const std::string& url, const HttpLimits& limits, const std::string& user_agent,
                      const HttpSink& sink);

}  // namespace quenza::updater
