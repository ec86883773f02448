/*
 * Finds the signed-in user's team id with one table query, run on a blocking thread. The outcome
 * has three forms: an id, nothing, or an error. A refused query counts as nothing, while a network
 * fault or an unreadable 2xx answer is an error.
 */
#include "cloud/team/team_membership.h"

#include <set>

#include "cloud/client/account_requests.h"
#include "cloud/team/team_function_call.h"
#include "json/json.h"
#include "json/read_text.h"
#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud::team {
namespace {

constexpr std::size_t kMaxAnswerBytes = 1u << 20;

// Only team_id is looked at, so other columns may be added or repeated without failing the row
// here. The pointer marks that the key was seen, which catches both a second one and none.
bool read_row(const json::Node& row, std::string& team_id, json::ReadContext& ctx) {
  if (!row.is_object()) return ctx.invalid_type(row, "struct TeamMemberRow");
  const json::Node* found = nullptr;
  for (const auto& m : row.object()) {
    if (m.key != "team_id") continue;
    if (found) return ctx.duplicate_field("team_id");
    found = &m.value;
    if (!json::read_string(m.value, team_id, ctx)) return ctx.at_key(m.key);
  }
  if (!found) return ctx.missing_field("team_id");
  return true;
}

}  // namespace

Result<std::optional<std::string>> read_team_membership(std::uint16_t status, std::string_view body) {
  if (status < 200 || status > 299) {
    log::debug(kTeamLog, "Failed to query team membership: {}", status_with_reason(status));
    return std::optional<std::string>{};
  }
  // The whole list is read before the first row is taken, so a malformed later row fails the
  // lookup as well.
  auto ids = json::read_list_text<std::string>(body, read_row);
  if (!ids) return fail(format("Failed to parse response: {}", ids.message()));
  if (ids->empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(ids->front()));
}

Result<std::optional<std::string>> get_user_team_id(const CloudClient& client, std::string_view access_token) {
  HttpRequest r = rest_request(client, "GET", kTeamMembershipQuery, access_token);
  r.max_body_bytes = kMaxAnswerBytes;
  auto sent = client.http.send(r);
  if (!sent) return fail(format("Network error: {}", sent.message()));
  // An oversized body matters only under a 2xx status, because the reader does not look at the
  // body for any other.
  if (sent->stopped != BodyStop::none && sent->response.status >= 200 && sent->response.status <= 299)
    return fail(format("Failed to parse response: the answer is larger than {} bytes", kMaxAnswerBytes));
  return read_team_membership(sent->response.status, sent->response.body);
}

runtime::Task<Result<std::optional<std::string>>> lookup_user_team_id() {
  co_return co_await runtime::run_blocking([&]() -> Result<std::optional<std::string>> {
    auto [token, client] = TRY(signed_in_client());
    return get_user_team_id(client, token);
  });
}

}  // namespace quenza::cloud::team
