// The one road of every team command to the backend: a POST of the
// command's body to the edge function "manage-team" or "manage-team-boards",
// and the reading of its answer.
//
// A 2xx answer must be {success: bool, data: any, message?: string|null}
// (other members are ignored, a repeated key anywhere fails it); with
// `success` true the command answers {success: true, data}, with `success`
// false it fails with the answer's `message` (else "Failed to call {name}").
// Any other status fails with the body's `error` text when the body is
// {error: string, code?: string|null}, else with "Failed to call {name}";
// neither the status nor `code` is part of the text.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/value.hpp>

#include "cloud/client/cloud_client.h"
#include "cloud/team/team_requests.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::team {

inline constexpr std::string_view kTeamLog = "app_lib::cloud::team";

// The command's answer from the function's status and body.
Result<boost::json::value> read_team_function_answer(std::string_view function, std::uint16_t status,
                                                     std::string_view body);

// Sends the request and reads the answer; blocks its thread.
Result<boost::json::value> call_team_edge_function(const CloudClient& client, std::string_view access_token,
                                                   const TeamRequest& request);

// The same for the signed-in user against the configured backend: the
// token first (its failure is the answer and nothing is sent), then the
// client, then the call, on the blocking pool.
runtime::Task<Result<boost::json::value>> run_team_request(TeamRequest request);

}  // namespace quenza::cloud::team
