// The account's own requests: the account edge functions (export, deletion
// and its cancellation), the feedback report and the synced preferences.
// Failures are the messages the front end shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "cloud/client/cloud_client.h"
#include "core/result.h"

namespace quenza::cloud {

inline constexpr std::size_t kMaxEdgeFunctionBody = 1'048'576;
inline constexpr std::size_t kMaxFeedbackBody = 65'536;
inline constexpr std::size_t kMaxPreferencesBytes = 8192;

// Where cloud commands get the signed-in user's access token. The session
// code installs its source at start; until then every call answers that
// nobody is signed in.
using AccessTokenSource = std::function<Result<std::string>()>;
void set_access_token_source(AccessTokenSource source);
Result<std::string> current_access_token();

// What every signed-in call starts with: the token, then a client for the
// configured backend, each failing with its own message in that order.
struct SignedInClient {
  std::string access_token;
  CloudClient client;
};
Result<SignedInClient> signed_in_client();

// The checks made before any token or network work; the method comes back
// upper-cased.
Result<std::string> check_edge_function_call(std::string_view function_name, std::string_view method,
                                             const std::optional<std::string>& body);
// Sends a checked call; the answer's text on 2xx, else the message for its
// error code or status.
Result<std::string> invoke_account_function(const CloudClient& client, std::string_view access_token,
                                            std::string_view function_name, std::string_view method,
                                            const std::optional<std::string>& body);

struct FeedbackReply {
  std::uint16_t status = 0;
  std::string body;
};
// Carries neither the key nor a token.
Result<FeedbackReply> send_feedback_report(std::string_view project_url, std::string_view body);

Result<void> check_preferences_user_id(std::string_view user_id);
std::optional<std::string> validate_preferences(const boost::json::value& preferences);
Result<boost::json::value> get_account_preferences(const CloudClient& client, std::string_view access_token,
                                                   std::string_view user_id);
Result<void> set_account_preferences(const CloudClient& client, std::string_view access_token,
                                     std::string_view user_id, const boost::json::value& preferences);

}  // namespace quenza::cloud
