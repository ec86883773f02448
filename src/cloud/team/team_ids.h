// The id checks of the team commands, made before anything is sent. An id
// goes into the request body exactly as the page gave it, so it must be a
// plain identifier: at most 100 bytes of ASCII letters, digits, '_' and '-'.
#pragma once

#include <string_view>

#include "core/result.h"

namespace quenza::cloud::team {

// One id; fails with "Invalid {label} format".
Result<void> check_id_format(std::string_view id, std::string_view label);

// A team id with a member's or a board's id; fails with "Invalid ID format",
// which does not tell which of the two was refused.
Result<void> validate_team_ids(std::string_view team_id, std::string_view other_id);

}  // namespace quenza::cloud::team
