// What the authentication flows share: the POST to the authentication
// server (publishable key, JSON body, never a bearer token), the event that
// tells the page the session changed, and where the sign-out clean-up finds
// the data folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::auth {

// POST {project_url}{path} with the key and `body`; a transport failure is
// the transport text (callers turn it into their message).
Result<HttpOutcome> auth_post(const CloudClient& client, std::string_view path, std::string body);

// A JSON object of string members, in the order given, without spaces.
std::string json_string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// The application's side, installed once at start (and by tests).
struct AuthEnvironment {
  std::function<void(std::string_view name, std::string payload_json)> emit;
  data_roots::AppDataDirResolver app_data_dir;
  // Opens an address in the user's browser; error text on failure.
  std::function<Result<void>(const std::string& url)> open_url;
};
void set_auth_environment(AuthEnvironment environment);
AuthEnvironment auth_environment();

void emit_auth_token_changed(bool signed_in);
void emit_event(std::string_view name, std::string payload_json);

}  // namespace quenza::cloud::auth

namespace quenza::cloud::auth {
// application/x-www-form-urlencoded: letters, digits and "*-._" as they
// are, space as "+", every other byte as %XX.
std::string form_encode(std::string_view text);
// `base` (which must parse as an absolute URL) with the pairs added to its
// query, or "Invalid Supabase URL: {}".
Result<std::string> with_query_pairs(std::string_view base,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);
}  // namespace quenza::cloud::auth
