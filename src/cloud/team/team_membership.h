// Which team the signed-in user belongs to, read from the `team_members`
// table as that user (the backend shows a user their own team's rows only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::team {

inline constexpr std::string_view kTeamMembershipQuery = "/team_members?select=team_id&limit=1";

// The team id of the first row of a 2xx answer (every row must be
// {team_id: string, ...}), nothing for an empty list; a refused lookup
// (any other status) is nothing as well: not in a team, as far as the user
// can tell.
Result<std::optional<std::string>> read_team_membership(std::uint16_t status, std::string_view body);

// Blocks its thread.
Result<std::optional<std::string>> get_user_team_id(const CloudClient& client, std::string_view access_token);

// For the signed-in user against the configured backend, on the blocking pool.
runtime::Task<Result<std::optional<std::string>>> lookup_user_team_id();

}  // namespace quenza::cloud::team
