/*
 * Posts a team request to its edge function and reduces the reply to one JSON value or one error
 * text. The task moves the work to a blocking thread, gets the token and client there, sends the
 * request with a size limit, and passes status and body to the reader. The reader works on status
 * and text alone, so it needs no network. Success bodies are read strictly, while a failure body
 * that does not fit merely gives way to a general message.
 */
#include "cloud/team/team_function_call.h"

#include <set>
#include <string>

#include <boost/json.hpp>

#include "cloud/client/account_requests.h"
#include "json/json.h"
#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud::team {
namespace {

namespace bj = boost::json;

// Team answers are small; a body past this is not a team answer.
constexpr std::size_t kMaxAnswerBytes = 32u << 20;

bool ok_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// A key given twice leaves it open which value was meant: refused anywhere.
bool no_repeated_keys(const json::Node& n, json::ReadContext& ctx) {
  // The walk is depth first, and each level adds its index or key to the context as the failure
  // returns, so the error carries the path to the repeated key.
  if (n.is_array()) {
    std::size_t k = 0;
    for (const auto& item : n.array()) {
      if (!no_repeated_keys(item, ctx)) return ctx.at_index(k);
      ++k;
    }
  } else if (n.is_object()) {
    // Each object gets its own set, so [{"a":1},{"a":2}] passes while {"a":1,"a":2} is refused.
    std::set<std::string_view> seen;
    for (const auto& m : n.object()) {
      if (!seen.insert(m.key).second) return ctx.duplicate_field(m.key);
      if (!no_repeated_keys(m.value, ctx)) return ctx.at_key(m.key);
    }
  }
  return true;
}

struct EdgeResponse {
  bool success = false;
  bj::value data;
  std::optional<std::string> message;
};

Result<EdgeResponse> read_edge_response(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  const json::Node& root = doc->root();
  json::ReadContext ctx;
  if (!root.is_object()) {
    ctx.invalid_type(root, "struct EdgeResponse");
    return ctx.error();
  }
  // This runs before any member is read, so the loop below can take each name as occurring at most
  // once.
  if (!no_repeated_keys(root, ctx)) return ctx.error();
  EdgeResponse out;
  // The pointers record presence separately from value: "data": null counts as given, while an
  // absent data member is an error.
  const json::Node* success = nullptr;
  const json::Node* data = nullptr;
  for (const auto& m : root.object()) {
    if (m.key == "success") {
      success = &m.value;
      if (!json::read_bool(m.value, out.success, ctx)) {
        ctx.at_key(m.key);
        return ctx.error();
      }
    } else if (m.key == "data") {
      data = &m.value;
    } else if (m.key == "message") {
      if (!json::read_opt_string(m.value, out.message, ctx)) {
        ctx.at_key(m.key);
        return ctx.error();
      }
    }
  }
  if (!success) {
    ctx.missing_field("success");
    return ctx.error();
  }
  if (!data) {
    ctx.missing_field("data");
    return ctx.error();
  }
  // The node belongs to the parsed document, which ends with this function, so it is converted
  // into a value of its own before returning.
  out.data = json::to_boost(*data);
  return out;
}

// The `error` text of a failure body, when the body is {error, code?}.
std::optional<std::string> read_error_text(std::string_view body) {
  // Parse trouble is not reported from here; it means only that there is no usable text, and the
  // caller uses its fallback.
  auto doc = json::parse_strict(body);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  json::ReadContext ctx;
  if (!no_repeated_keys(doc->root(), ctx)) return std::nullopt;
  std::optional<std::string> error;
  for (const auto& m : doc->root().object()) {
    if (m.key == "error") {
      if (!m.value.is_string()) return std::nullopt;
      error = std::string(m.value.string());
    } else if (m.key == "code") {
      // The code is checked for type but not kept: a number there makes the whole body unfit, even
      // when the error text is good.
      if (!m.value.is_string() && !m.value.is_null()) return std::nullopt;
    }
  }
  return error;
}

}  // namespace

Result<bj::value> read_team_function_answer(std::string_view function, std::uint16_t status,
                                            std::string_view body) {
  std::string fallback = format("Failed to call {}", function);
  if (!ok_status(status)) {
    log::debug(kTeamLog, "{} failed: {}", function, body);
    if (auto text = read_error_text(body)) return fail(std::move(*text));
    return fail(std::move(fallback));
  }
  auto answer = read_edge_response(body);
  if (!answer) return fail(format("Failed to parse response: {}", answer.message()));
  if (!answer->success) {
    // A refusal dressed as a success is still a refusal.
    log::debug(kTeamLog, "{} answered success false: {}", function, body);
    // A missing, null or empty message would leave the user without a reason, so the fallback is
    // used for all three.
    if (answer->message && !answer->message->empty()) return fail(std::move(*answer->message));
    return fail(std::move(fallback));
  }
  // The answer is built anew, so a message sent along with a success is dropped.
  return bj::value(bj::object{{"success", true}, {"data", std::move(answer->data)}});
}

Result<bj::value> call_team_edge_function(const CloudClient& client, std::string_view access_token,
                                          const TeamRequest& request) {
  HttpRequest r = function_request(client, "POST", request.function, access_token);
  set_json_body(r, bj::serialize(request.body));
  r.max_body_bytes = kMaxAnswerBytes;
  auto sent = client.http.send(r);
  if (!sent) return fail(format("Network error: {}", sent.message()));
  const HttpResponse& res = sent->response;
  // A body that was stopped early is incomplete. Under a 2xx status that is a failure in itself;
  // under any other status the partial text is withheld, so the general message is given.
  if (sent->stopped != BodyStop::none) {
    if (ok_status(res.status))
      return fail(format("Failed to parse response: the answer is larger than {} bytes", kMaxAnswerBytes));
    return read_team_function_answer(request.function, res.status, {});
  }
  return read_team_function_answer(request.function, res.status, res.body);
}

runtime::Task<Result<bj::value>> run_team_request(TeamRequest request) {
  // The lambda refers to the request by reference. That holds because the coroutine owns the
  // request and stays suspended until the blocking work is done.
  co_return co_await runtime::run_blocking([&]() -> Result<bj::value> {
    auto [token, client] = TRY(signed_in_client());
    return call_team_edge_function(client, token, request);
  });
}

}  // namespace quenza::cloud::team
