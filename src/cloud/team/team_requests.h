// What each team command asks of the backend: the edge function and the
// body, built only once the command's arguments pass their checks. Pure; the
// commands send what these answer (team_function_call.h).
#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "core/result.h"

namespace quenza::cloud::team {

inline constexpr std::string_view kManageTeam = "manage-team";
inline constexpr std::string_view kManageTeamBoards = "manage-team-boards";
inline constexpr std::size_t kMaxTeamNameBytes = 100;

struct TeamRequest {
  std::string function;      // kManageTeam or kManageTeamBoards
  boost::json::object body;  // action, team_id and at most one more member
};

// The team's own: get_team, list_team_boards.
Result<TeamRequest> get_team_request(std::string_view team_id);
Result<TeamRequest> list_team_boards_request(std::string_view team_id);

// Members and invitations. Addresses and names are sent trimmed, ids as given.
Result<TeamRequest> invite_member_request(std::string_view team_id, std::string_view email);
Result<TeamRequest> cancel_invite_request(std::string_view team_id, std::string_view email);
Result<TeamRequest> update_team_name_request(std::string_view team_id, std::string_view name);
// `action`: "remove_member", "promote_to_admin" or "demote_from_admin".
Result<TeamRequest> member_request(std::string_view action, std::string_view team_id, std::string_view user_id);

// Team boards and the team's trash. `action`: "create_team_board",
// "soft_delete_board", "restore_board" or "hard_delete_board".
Result<TeamRequest> team_board_request(std::string_view action, std::string_view team_id,
                                       std::string_view board_id);

}  // namespace quenza::cloud::team
