/*
 * Builds the body for each team command after checking its arguments, and sends nothing itself.
 * Each builder validates first and returns at the first failure, then starts from a common body of
 * action and team id and adds its own member if it has one.
 */
#include "cloud/team/team_requests.h"

#include <cstdint>
#include <optional>

#include "cloud/team/team_ids.h"
#include "core/unicode_space.h"
#include "logging/format.h"
#include "model/email.h"

namespace quenza::cloud::team {
namespace {

namespace bj = boost::json;

TeamRequest request(std::string_view function, std::string_view action, std::string_view team_id) {
  // The function name and JSON values are copies, so the finished request does not depend on the
  // caller's views.
  return {std::string(function), bj::object{{"action", action}, {"team_id", team_id}}};
}

}  // namespace

Result<TeamRequest> get_team_request(std::string_view team_id) {
  TRY(check_id_format(team_id, "team ID"));
  return request(kManageTeam, "get_team", team_id);
}

Result<TeamRequest> list_team_boards_request(std::string_view team_id) {
  TRY(check_id_format(team_id, "team ID"));
  return request(kManageTeamBoards, "list_team_boards", team_id);
}

Result<TeamRequest> invite_member_request(std::string_view team_id, std::string_view email) {
  TRY(check_id_format(team_id, "team ID"));
  // The address sent is the one this check returns, not the raw argument.
  std::string_view address = TRY(model::typed_email_address(email));
  TeamRequest r = request(kManageTeam, "invite_member", team_id);
  r.body["email"] = address;
  return r;
}

Result<TeamRequest> cancel_invite_request(std::string_view team_id, std::string_view email) {
  TRY(check_id_format(team_id, "team ID"));
  std::string_view address = core::trim_unicode_space(email);
  // The check sees the trimmed address, the same text that is sent, so surrounding space does not
  // cause a refusal.
  TRY(model::validate_email(address));
  TeamRequest r = request(kManageTeam, "cancel_invite", team_id);
  r.body["email"] = address;
  return r;
}

Result<TeamRequest> update_team_name_request(std::string_view team_id, std::string_view name) {
  TRY(check_id_format(team_id, "team ID"));
  std::string_view trimmed = core::trim_unicode_space(name);
  // Length is measured after trimming and in bytes: fifty two-byte letters make 100 and pass,
  // fifty-one make 102 and are refused. A name of spaces alone is empty by now.
  if (trimmed.empty() || trimmed.size() > kMaxTeamNameBytes)
    return fail(format("Team name must be between 1 and {} characters", kMaxTeamNameBytes));
  TeamRequest r = request(kManageTeam, "update_team", team_id);
  r.body["name"] = trimmed;
  return r;
}

Result<TeamRequest> member_request(std::string_view action, std::string_view team_id, std::string_view user_id) {
  // Only the ids are checked; the action goes into the body as given, so callers must pass one the
  // backend knows.
  TRY(validate_team_ids(team_id, user_id));
  TeamRequest r = request(kManageTeam, action, team_id);
  r.body["user_id"] = user_id;
  return r;
}

Result<TeamRequest> team_board_request(std::string_view action, std::string_view team_id,
                                       std::string_view board_id) {
  TRY(validate_team_ids(team_id, board_id));
  TeamRequest r = request(kManageTeamBoards, action, team_id);
  r.body["board_id"] = board_id;
  return r;
}

}  // namespace quenza::cloud::team
