#include "cloud/team/team_requests.h"

#include <cstdint>
#include <optional>

#include "cloud/team/team_ids.h"
#include "logging/format.h"
#include "model/email.h"

namespace quenza::cloud::team {
namespace {

namespace bj = boost::json;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at `at` and its length; nothing for a byte
// that starts none (the arguments are valid UTF-8, so only at a boundary).
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > s.size()) return std::nullopt;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return std::pair{c, n};
}

// Where the code point that ends just before `end` starts.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

TeamRequest request(std::string_view function, std::string_view action, std::string_view team_id) {
  return {std::string(function), bj::object{{"action", action}, {"team_id", team_id}}};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    auto c = decode_at(s, 0);
    if (!c || !is_white_space(c->first)) break;
    s.remove_prefix(c->second);
  }
  while (!s.empty()) {
    std::size_t at = start_before(s, s.size());
    auto c = decode_at(s, at);
    if (!c || at + c->second != s.size() || !is_white_space(c->first)) break;
    s.remove_suffix(c->second);
  }
  return s;
}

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
  std::string_view address = trim_unicode_space(email);
  if (address.empty() || address.find('@') == std::string_view::npos || address.size() > kMaxInviteAddressBytes)
    return fail("Invalid email address");
  TeamRequest r = request(kManageTeam, "invite_member", team_id);
  r.body["email"] = address;
  return r;
}

Result<TeamRequest> cancel_invite_request(std::string_view team_id, std::string_view email) {
  TRY(check_id_format(team_id, "team ID"));
  std::string_view address = trim_unicode_space(email);
  TRY(model::validate_email(address));
  TeamRequest r = request(kManageTeam, "cancel_invite", team_id);
  r.body["email"] = address;
  return r;
}

Result<TeamRequest> update_team_name_request(std::string_view team_id, std::string_view name) {
  TRY(check_id_format(team_id, "team ID"));
  std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty() || trimmed.size() > kMaxTeamNameBytes)
    return fail(format("Team name must be between 1 and {} characters", kMaxTeamNameBytes));
  TeamRequest r = request(kManageTeam, "update_team", team_id);
  r.body["name"] = trimmed;
  return r;
}

Result<TeamRequest> member_request(std::string_view action, std::string_view team_id, std::string_view user_id) {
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
