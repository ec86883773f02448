/*
 * Serves the signed-in account's requests to the cloud backend: edge functions, feedback and
 * synced preferences. The token source sits in one process-wide slot behind a mutex, and
 * signed_in_client draws on it before building the client that the other calls take. A caller runs
 * check_edge_function_call first and passes the upper-cased method it returns to
 * invoke_account_function, which compares it exactly. The preference calls check the user id
 * before it goes into a query, and turn transport, status and parse failures into separate
 * messages. Feedback stands apart: it builds its own HTTP client and hands back the server's
 * status without judging it.
 */
#include "cloud/client/account_requests.h"

#include <mutex>

#include <boost/json.hpp>

#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud {
namespace {

// Guards source_slot. As a function-local static it is built on first use, so a source can be
// installed from another static initialiser whatever the initialisation order.
std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
// Holds an empty std::function until a source is installed. Take source_mutex before reading or
// replacing it.
AccessTokenSource& source_slot() {
  static AccessTokenSource source;
  return source;
}

// Names are compared exactly, case included. The refusal text in check_edge_function_call spells
// the same list out by hand, so change both together.
constexpr std::string_view kAllowedFunctions[] = {"delete-my-data", "export-my-data", "cancel-deletion"};

// The returned view points at a string literal, so it outlives the call and the response it was
// looked up from. An unknown code gives nullopt, which sends the caller on to its status-based
// messages.
std::optional<std::string_view> message_for_code(std::string_view code) {
  struct Entry { std::string_view code, message; };
  static constexpr Entry table[] = {
      {"REAUTH_REQUIRED", "REAUTH_REQUIRED: Please sign in again to confirm."},
      {"INVALID_PASSWORD", "Incorrect password."},
      {"PASSWORD_ATTEMPTS_LOCKED", "Too many incorrect passwords. Please try again in an hour."},
      {"PASSWORD_CHECK_UNAVAILABLE", "We couldn't check your password just now. Please try again in a few minutes."},
      {"EXPORT_RATE_LIMITED", "You can export once every 24 hours."},
      {"EXPORT_INCOMPLETE", "Your data changed while it was being exported. Please try again."},
      {"EXPORT_TIMED_OUT", "The export took too long. Please try again, or contact support if it keeps happening."},
      {"EXPORT_TOO_LARGE", "Your account is too large to export here. Contact support and we will send it to you."},
  };
  for (const auto& e : table)
    if (e.code == code) return e.message;
  return std::nullopt;
}

bool ok_status(std::uint16_t s) { return s >= 200 && s <= 299; }

}  // namespace

// Replaces an earlier source. A call that has already copied the old one finishes with it.
void set_access_token_source(AccessTokenSource source) {
  std::lock_guard lock(source_mutex());
  source_slot() = std::move(source);
}

Result<std::string> current_access_token() {
  AccessTokenSource source;
  {
    // Copies the source under the lock and calls it after the lock is released. A slow source then
    // doesn't hold up other threads, and one that installs a new source doesn't deadlock on this
    // non-recursive mutex.
    std::lock_guard lock(source_mutex());
    source = source_slot();
  }
  if (!source) return Error::coded("NOT_AUTHENTICATED", "Not authenticated. Please sign in.");
  return source();
}

Result<SignedInClient> signed_in_client() {
  auto token = current_access_token();
  if (!token) return std::move(token).error();
  auto client = cloud_client_from_env();
  if (!client) return std::move(client).error();
  return SignedInClient{std::move(token).value(), std::move(client).value()};
}

// The error text is ready to show, and the first failing check wins: name, then method, then body
// size.
Result<std::string> check_edge_function_call(std::string_view function_name, std::string_view method,
                                             const std::optional<std::string>& body) {
  bool allowed = false;
  for (auto name : kAllowedFunctions) allowed = allowed || name == function_name;
  if (!allowed)
    return fail(format("Function '{}' is not allowed. Allowed functions: {}", function_name,
                       "delete-my-data, export-my-data, cancel-deletion"));
  std::string upper(method);
  // Folds ASCII letters only, so the result doesn't depend on the locale: "post" becomes "POST",
  // and other bytes stay as they are.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper != "GET" && upper != "POST")
    return fail(format("Method '{}' is not allowed. Allowed methods: {}", upper, "GET, POST"));
  // The limit is inclusive and counts bytes: 1,048,576 passes and 1,048,577 is refused.
  if (body && body->size() > kMaxEdgeFunctionBody)
    return fail(format("Request body too large ({} bytes). Maximum: {} bytes", body->size(), kMaxEdgeFunctionBody));
  return upper;
}

// Judges the answer in a fixed order: transport failure, 2xx, a known error code in the body, then
// the bare status. It doesn't repeat the checks of check_edge_function_call.
Result<std::string> invoke_account_function(const CloudClient& client, std::string_view access_token,
                                            std::string_view function_name, std::string_view method,
                                            const std::optional<std::string>& body) {
  HttpRequest r = function_request(client, method, function_name, access_token);
  // The comparison is exact, so a lower-case "post" would go out without its body. A body given
  // with GET is dropped.
  if (method == "POST" && body) set_json_body(r, *body);
  // Raises the export's timeout to at least 120 seconds but never shortens a longer one: a client
  // set to 30 seconds waits 120, one set to 300 keeps 300.
  if (function_name == "export-my-data") r.timeout = std::max<std::chrono::milliseconds>(client.timeout, std::chrono::seconds(120));
  auto sent = client.http.send(r);
  if (!sent) return fail(format("Network error: {}", sent.message()));
  HttpResponse& res = sent->response;
  if (ok_status(res.status)) return std::move(res.body);
  log::debug("app_lib::cloud::edge_functions", "Edge function '{}' failed with status {}: {}", function_name,
             status_with_reason(res.status), res.body);
  std::error_code ec;
  // The error_code overload keeps a body that isn't JSON, such as a proxy's HTML page, from
  // throwing; it falls through to the status switch.
  auto v = boost::json::parse(res.body, ec);
  if (!ec && v.is_object())
    if (auto code = v.as_object().if_contains("code"); code && code->is_string())
      if (auto message = message_for_code(code->as_string())) return fail(std::string(*message));
  // Reached only when the body held no known code. A 429 with EXPORT_RATE_LIMITED has already
  // returned the 24-hour message; a plain 429 gets the general one here.
  switch (res.status) {
    case 401: return fail("Authentication expired. Please sign in again.");
    case 409: return fail("A deletion request already exists.");
    case 429: return fail("Rate limit exceeded. Please try again later.");
    default: return fail(format("Edge function '{}' failed ({})", function_name, res.status));
  }
}

// Fails only when no client can be made, the URL is empty, the body is too large or the transport
// fails. An HTTP error status is returned as a reply, so the caller must look at it.
Result<FeedbackReply> send_feedback_report(std::string_view project_url, std::string_view body) {
  auto http = create_http_client();
  if (!http) return std::move(http).error();
  std::string_view url = project_url;
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
  // Strips slashes and spaces in whatever mix they end the URL, so that the path appended below is
  // joined by exactly one slash. A value of only such characters ends up empty and is refused
  // next.
  while (!url.empty() && (std::isspace(static_cast<unsigned char>(url.back())) || url.back() == '/'))
    url.remove_suffix(1);
  if (url.empty()) return fail("This build has no cloud endpoint configured.");
  if (body.size() > kMaxFeedbackBody)
    return fail(format("Feedback body is {} bytes; the limit is {}.", body.size(), kMaxFeedbackBody));
  HttpRequest r;
  r.method = "POST";
  r.url = std::string(url) + "/functions/v1/submit-feedback";
  set_json_body(r, std::string(body));
  auto sent = http->send(r);
  if (!sent) return fail(format("Could not reach the feedback service: {}", sent.message()));
  return FeedbackReply{sent->response.status, std::move(sent->response.body)};
}

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens. None of these has a meaning in
// a query string, which is why the callers can append the id without encoding it.
Result<void> check_preferences_user_id(std::string_view user_id) {
  bool good = !user_id.empty() && user_id.size() <= 128;
  for (char c : user_id)
    good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  if (!good) return fail("Invalid user ID format");
  return ok();
}

// Here nullopt means acceptable and a string is the reason for refusal. The size is that of the
// serialized preferences alone, without the object set_account_preferences wraps around them;
// exactly 8192 bytes still passes.
std::optional<std::string> validate_preferences(const boost::json::value& preferences) {
  if (!preferences.is_object()) return "Preferences must be a JSON object";
  std::string text = boost::json::serialize(preferences);
  if (text.size() > kMaxPreferencesBytes) return "Preferences are too large";
  return std::nullopt;
}

// Answers JSON null when there is no profile row, when the row lacks the member and when the
// stored value is itself null, so a caller can't tell these apart.
Result<boost::json::value> get_account_preferences(const CloudClient& client, std::string_view access_token,
                                                   std::string_view user_id) {
  if (auto v = check_preferences_user_id(user_id); !v) return std::move(v).error();
  HttpRequest r = rest_request(client, "GET", "/user_profiles?id=eq." + std::string(user_id) + "&select=preferences",
                               access_token);
  auto sent = client.http.send(r);
  if (!sent) return fail("Network error while reading preferences");
  if (!ok_status(sent->response.status))
    return fail(format("Failed to read preferences ({})", status_with_reason(sent->response.status)));
  std::error_code ec;
  auto v = boost::json::parse(sent->response.body, ec);
  if (ec || !v.is_array()) return fail("Could not read the preferences response");
  const auto& rows = v.as_array();
  if (rows.empty() || !rows[0].is_object()) return boost::json::value(nullptr);
  if (auto p = rows[0].as_object().if_contains("preferences")) return *p;
  return boost::json::value(nullptr);
}

// Sends the whole object as the column's new value; nothing here merges it with what is stored.
Result<void> set_account_preferences(const CloudClient& client, std::string_view access_token,
                                     std::string_view user_id, const boost::json::value& preferences) {
  if (auto v = check_preferences_user_id(user_id); !v) return std::move(v).error();
  if (auto bad = validate_preferences(preferences)) return fail(*bad);
  HttpRequest r = rest_request(client, "PATCH", "/user_profiles?id=eq." + std::string(user_id) + "&select=id",
                               access_token);
  // Asks PostgREST to send back the rows it changed. Without this header a successful PATCH has no
  // body, and the parse below would report a failure.
  r.headers.emplace_back("Prefer", "return=representation");
  set_json_body(r, boost::json::serialize(boost::json::object{{"preferences", preferences}}));
  auto sent = client.http.send(r);
  if (!sent) return fail("Network error while saving preferences");
  if (!ok_status(sent->response.status))
    return fail(format("Failed to save preferences ({})", status_with_reason(sent->response.status)));
  std::error_code ec;
  auto v = boost::json::parse(sent->response.body, ec);
  if (ec || !v.is_array()) return fail("Could not read the save response");
  // A filter that matches no row is still a success to PostgREST, so the empty array is the only
  // sign that nothing was saved.
  if (v.as_array().empty()) return fail("No profile was updated");
  return ok();
}

}  // namespace quenza::cloud
