// Access tokens for every cloud request, and the single-flight refresh that
// spends a refresh token once however many requests need a new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth/auth_session.h"
#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::auth {

inline constexpr std::string_view kNotAuthenticated = "Not authenticated. Please sign in.";
inline constexpr std::string_view kSessionExpired = "Session expired. Please sign in again.";
inline constexpr std::string_view kNoVerdict =
    "The authentication server could not complete the request. Please try again.";
inline constexpr int kRefreshMarginSeconds = 300;

// Due when absent, unreadable, or not later than now + 300 s.
bool token_needs_refresh(const std::optional<std::string>& expires_at);

struct RefreshOutcome {
  AuthSession session;
  std::optional<std::string> store_error;
};
// Blocking (call it on the blocking pool). Errors: exactly kSessionExpired
// when the server refused the grant, any other text when it gave no verdict.
Result<RefreshOutcome> refresh_session(const CloudClient& client, const std::string& refresh_token);
void reset_refresh_state();

// A token to send as "Bearer {}" now, or the message to pass on. Never signs
// anybody out. Blocking; the Task form runs it on the blocking pool.
Result<std::string> get_valid_access_token_blocking();
runtime::Task<Result<std::string>> get_valid_access_token();
Result<std::string> refresh_access_token(const std::string& refresh_token);

// How many refresh requests this process has sent (tests, benchmarks).
std::uint64_t refresh_requests_sent();

}  // namespace quenza::cloud::auth
