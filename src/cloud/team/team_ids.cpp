/*
 * Tests ids against a length limit and a pattern, and turns a refusal into an error text; the id
 * itself is not altered.
 */
#include "cloud/team/team_ids.h"

#include "logging/format.h"
#include "security/security.h"

namespace quenza::cloud::team {
namespace {

bool is_plain_id(std::string_view id) {
  // Length is tested first, so an overlong id is refused without being matched.
  return id.size() <= security::kMaxIdLength && security::matches_identifier_pattern(id);
}

}  // namespace

Result<void> check_id_format(std::string_view id, std::string_view label) {
  if (!is_plain_id(id)) return fail(format("Invalid {} format", label));
  return ok();
}

Result<void> validate_team_ids(std::string_view team_id, std::string_view other_id) {
  if (!is_plain_id(team_id) || !is_plain_id(other_id)) return fail("Invalid ID format");
  return ok();
}

}  // namespace quenza::cloud::team
