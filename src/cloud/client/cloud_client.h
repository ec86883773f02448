// The cloud client: where the backend is, and how each request to it is made.
//
// A cloud operation builds one CloudClient (one connection pool) and sends
// all its requests through it; transfers to presigned object-store URLs go
// through the one storage client of the process, which carries neither the
// key nor a token and follows no redirect.
#pragma once

#include <string>
#include <string_view>

#include "cloud/client/cloud_error.h"
#include "cloud/client/http_client.h"
#include "core/result.h"

namespace quenza::cloud {

inline constexpr std::string_view kClientLog = "app_lib::cloud::client";

struct CloudClient {
  std::string project_url;  // no trailing "/"
  std::string publishable_key;
  HttpClient http;
  // The deadline of each request (tests shorten it).
  std::chrono::milliseconds timeout = kDefaultRequestTimeout;
};

// From the configuration in force (built-in values, valid environment
// overrides).
Result<CloudClient> cloud_client_from_env();
// For a given backend (tests, benchmarks).
Result<CloudClient> make_cloud_client(std::string_view project_url, std::string_view publishable_key);

Result<HttpClient> create_http_client();
// The process-wide storage client, built on first use.
CloudResult<HttpClient> create_storage_http_client();

// Request builders: the endpoint family joined with `path` ("/boards?...");
// `apikey` always, `Authorization` when a token is given.
HttpRequest rest_request(const CloudClient& client, std::string_view method, std::string_view path,
                         std::string_view access_token);
HttpRequest function_request(const CloudClient& client, std::string_view method, std::string_view name,
                             std::string_view access_token);
void add_apikey_header(HttpRequest& request, std::string_view key);
void add_bearer(HttpRequest& request, std::string_view access_token);
void set_json_body(HttpRequest& request, std::string body);

// Sends; a transport failure becomes kind Network with "{context}: {text}"
// (the text alone when `context` is empty).
CloudResult<HttpOutcome> send_request(const HttpClient& http, const HttpRequest& request,
                                      std::string_view context = {});

// A filter value for a PostgREST query: every byte but ASCII letters,
// digits, "-", ".", "_" and "~" as %XX.
std::string percent_encode(std::string_view value);

// The standard reason phrase of a status ("404 Not Found"), or
// "<unknown status code>" in its place.
std::string status_with_reason(std::uint16_t status);

// The user-facing texts of failed authentication-server requests.
std::string auth_response_parse_error(std::string_view label, std::string_view error);
std::string auth_request_unreachable(std::string_view label, std::string_view error);
// Revokes the session at the server; any answer counts as done.
Result<void> server_sign_out(const CloudClient& client, std::string_view access_token);

}  // namespace quenza::cloud
