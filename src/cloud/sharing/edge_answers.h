// What the sharing commands have in common: the identifier check made before
// anything is sent, the one request to an edge function or table, and the
// message of a refused edge-function answer.
#pragma once

#include <string>
#include <string_view>

#include "cloud/client/cloud_client.h"
#include "core/result.h"

namespace quenza::cloud::sharing {

inline constexpr std::string_view kSharingLog = "app_lib::cloud::sharing";

// The id as a whole must be letters, digits, "_" and "-" (at least one);
// otherwise `message` ("Invalid board ID format"). Every id goes through
// this before it is placed in a filter or a body.
Result<void> check_share_id(std::string_view id, std::string_view message);

// Sends one request; no answer at all is "Network error: {}".
Result<HttpResponse> send_sharing_request(const CloudClient& client, const HttpRequest& request);

bool is_success(std::uint16_t status);

// The `error` text of a refused answer when the body is exactly one JSON
// object with a string `error` (and `code` a string or null), else `fallback`.
std::string edge_error_message(std::string_view body, std::string_view fallback);

}  // namespace quenza::cloud::sharing
