// The session the native core holds for the signed-in user, and how the
// authentication server's token answers become one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::auth {

inline constexpr std::string_view kAuthLog = "app_lib::cloud::auth";

struct SupabaseUser {
  std::string id;
  std::optional<std::string> email;
  std::string created_at;
  std::optional<std::string> updated_at;
};

struct SupabaseAuthResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::string token_type;
  SupabaseUser user;
};

struct AuthSession {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
  std::string user_email;
  std::string expires_at;  // RFC 3339, UTC, "+00:00"
  bool operator==(const AuthSession&) const = default;
};

// Strict reading of a whole answer body: duplicate keys, wrong types,
// fractions in expires_in and trailing text all fail; unknown keys are
// skipped. The error is the reader's text ("missing field `user`").
Result<SupabaseAuthResponse> parse_auth_response(std::string_view body);
// A bare user (the sign-up answer while confirmation is pending).
Result<SupabaseUser> parse_supabase_user(std::string_view body);

// Fails only when the expiry cannot be represented.
Result<AuthSession> session_from_token_response(const SupabaseAuthResponse& response,
                                                std::string_view fallback_email);

// RFC 3339 in UTC with "+00:00", the fraction shortened to 3, 6 or 9 digits
// and left out when zero.
inline std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
  return storage::rfc3339_utc(when);
}
// Any offset; none when the text is not an RFC 3339 date and time.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// "len=.., parts=.." of a token, for log lines that must not show it.
std::string describe_token_shape(std::string_view token);

// {"userId":..,"expiresAt":..,"email":..}: what the page may know of a
// session (never a token).
std::string session_frontend_json(const AuthSession& session);

// sign_up's two answers: {"status":"signedIn","session":{..}} and, while the
// address waits for its confirmation, {"status":"confirmationRequired","email":..}.
std::string signed_up_json(const AuthSession& session);
std::string confirmation_required_json(std::string_view email);

}  // namespace quenza::cloud::auth
