/*
 * Builds the HTTP requests that go to the backend and sends them. A CloudClient carries the base
 * URL, key and timeout; rest_request and function_request both go through make_request, which
 * copies these into a request that the caller can extend with a JSON body and pass to
 * send_request. Storage transfers use a separate client, kept in a static slot behind a mutex. At
 * this level a failure means that sending failed: an HTTP error status still comes back as an
 * outcome, so callers must look at the status themselves.
 */
#include "cloud/client/cloud_client.h"

#include <mutex>
#include <optional>

#include "cloud/client/cloud_config.h"
#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud {

// Backend requests follow redirects; the storage client further down is built with the opposite
// policy, so the two are not interchangeable.
Result<HttpClient> create_http_client() {
  auto client = HttpClient::create(RedirectPolicy::follow);
  if (!client) return fail(format("Failed to create HTTP client: {}", client.message()));
  return client;
}

Result<CloudClient> make_cloud_client(std::string_view project_url, std::string_view publishable_key) {
  // One empty value is enough to refuse. The configuration getters return an empty string when a
  // setting has no usable value, so that case surfaces here as a coded error instead of as a
  // request to a broken URL.
  if (project_url.empty() || publishable_key.empty())
    return Error::coded(
        "CLOUD_NOT_CONFIGURED",
        "Supabase configuration is missing. Please set QUENZA_SUPABASE_URL and QUENZA_SUPABASE_ANON_KEY "
        "environment variables.");
  auto http = create_http_client();
  if (!http) return std::move(http).error();
  std::string url(project_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return CloudClient{std::move(url), std::string(publishable_key), std::move(*http), kDefaultRequestTimeout};
}

Result<CloudClient> cloud_client_from_env() {
  return make_cloud_client(supabase_url(), supabase_publishable_key());
}

CloudResult<HttpClient> create_storage_http_client() {
  static std::mutex mutex;
  static std::optional<HttpClient> slot;
  // Held across the build as well as the check, so two threads making the first call cannot both
  // create a client. The slot is filled only on success, so after a failed build the next call
  // tries again.
  std::lock_guard lock(mutex);
  if (slot) return *slot;
  auto client = HttpClient::create(RedirectPolicy::none);
  if (!client) return CloudError::unknown(format("Failed to create storage HTTP client: {}", client.message()));
  slot = *client;
  return *slot;
}

// Appends without looking for an earlier header of that name, as do the two helpers below, so each
// should run once per request.
void add_apikey_header(HttpRequest& request, std::string_view key) {
  request.headers.emplace_back("apikey", std::string(key));
}

void add_bearer(HttpRequest& request, std::string_view access_token) {
  request.headers.emplace_back("Authorization", format("Bearer {}", access_token));
}

void set_json_body(HttpRequest& request, std::string body) {
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
}

namespace {
HttpRequest make_request(const CloudClient& client, std::string_view method, std::string url,
                         std::string_view access_token) {
  HttpRequest r;
  r.method = std::string(method);
  r.url = std::move(url);
  r.timeout = client.timeout;
  add_apikey_header(r, client.publishable_key);
  // With an empty token the request goes out with the key alone, rather than with a "Bearer "
  // header that holds nothing.
  if (!access_token.empty()) add_bearer(r, access_token);
  return r;
}
}  // namespace

HttpRequest rest_request(const CloudClient& client, std::string_view method, std::string_view path,
                         std::string_view access_token) {
  return make_request(client, method, client.project_url + "/rest/v1" + std::string(path), access_token);
}

// Unlike rest_request, this adds the slash itself, so the name comes without one.
HttpRequest function_request(const CloudClient& client, std::string_view method, std::string_view name,
                             std::string_view access_token) {
  return make_request(client, method, client.project_url + "/functions/v1/" + std::string(name), access_token);
}

CloudResult<HttpOutcome> send_request(const HttpClient& http, const HttpRequest& request,
                                      std::string_view context) {
  auto outcome = http.send(request);
  if (!outcome) {
    if (context.empty()) return CloudError::network(outcome.message());
    return CloudError::network(format("{}: {}", context, outcome.message()));
  }
  return std::move(*outcome);
}

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // The bytes are read as unsigned because c >> 4 indexes kHex: a signed byte above 0x7F would
  // give a negative index. For example 0xC3 yields indexes 12 and 3, hence "%C3", and a space
  // (0x20) becomes "%20". UTF-8 text is escaped byte by byte.
  for (unsigned char c : value) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A code absent from the switch keeps the placeholder even if it is a standard one: 206 gives "206
// <unknown status code>".
std::string status_with_reason(std::uint16_t status) {
  const char* reason = "<unknown status code>";
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 413: reason = "Payload Too Large"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return format("{} {}", status, reason);
}

// The technical error goes to the log only; the returned sentence is fixed, so neither the label
// nor the parser's text reaches the user.
std::string auth_response_parse_error(std::string_view label, std::string_view error) {
  log::warn(kClientLog, "Failed to parse {} response: {}", label, error);
  return "Could not read the response from the authentication server. Please try again.";
}

std::string auth_request_unreachable(std::string_view label, std::string_view error) {
  log::warn(kClientLog, "The {} request did not reach the server: {}", label, error);
  return "Could not reach the authentication server. Check your connection and try again.";
}

// Built by hand because the auth endpoints lie under neither prefix that the request builders add.
// Only a failed send returns an error; a status such as 401 or 500 is logged and still returns ok,
// so the local sign-out can go ahead.
Result<void> server_sign_out(const CloudClient& client, std::string_view access_token) {
  HttpRequest r;
  r.method = "POST";
  // This computer's session only: the server ends every session of the
  // account for a bare logout, which would sign the user's other computers
  // out at once now that an ended session's token reads nothing.
  r.url = client.project_url + "/auth/v1/logout?scope=local";
  add_apikey_header(r, client.publishable_key);
  add_bearer(r, access_token);
  auto outcome = client.http.send(r);
  if (!outcome) return fail(auth_request_unreachable("sign-out", outcome.message()));
  auto status = outcome->response.status;
  if (status < 200 || status > 299) log::warn(kClientLog, "Server sign out failed, proceeding with local sign out");
  return ok();
}

}  // namespace quenza::cloud
