/*
 * Shared steps of the sharing commands, used in this order: check the id, send the request, test
 * the status, and on a refusal take the message out of the body. The functions hold no state.
 */
#include "cloud/sharing/edge_answers.h"

#include "json/json.h"
#include "json/parse.h"
#include "json/read.h"
#include "logging/format.h"
#include "security/security.h"

namespace quenza::cloud::sharing {

Result<void> check_share_id(std::string_view id, std::string_view message) {
  if (!security::matches_identifier_pattern(id)) return fail(std::string(message));
  return ok();
}

// Fails only when there is no answer. A 404 or 500 comes back as a successful Result, so callers
// must test is_success before reading the body.
Result<HttpResponse> send_sharing_request(const CloudClient& client, const HttpRequest& request) {
  auto sent = client.http.send(request);
  if (!sent) return fail(format("Network error: {}", sent.message()));
  return std::move(sent->response);
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

std::string edge_error_message(std::string_view body, std::string_view fallback) {
  auto doc = json::parse_strict(body);
  if (!doc || !doc->root().is_object()) return std::string(fallback);
  enum { kError, kCode };
  static constexpr json::FieldSpec fields[] = {{"error", true, kError}, {"code", false, kCode}};
  static constexpr json::RecordSpec record{"struct EdgeErrorResponse", fields, 1, "struct EdgeErrorResponse"};
  std::string error;
  json::ReadContext ctx;
  bool good = json::read_members(doc->root().object(), record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    if (f.code == kError) return json::read_string(v, error, ctx);
    // Parsed only for its type: {"error":"Full","code":7} yields the fallback, though `error`
    // alone was readable.
    std::optional<std::string> code;
    return json::read_opt_string(v, code, ctx);
  });
  return good ? error : std::string(fallback);
}

}  // namespace quenza::cloud::sharing
