// What each team command sends: the function, the action and the members
// of the body, with addresses and names trimmed and ids exactly as given;
// and where the two address checks and the id checks draw their lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "cloud/team/team_ids.h"
#include "cloud/team/team_requests.h"

namespace quenza::cloud::team {
namespace {

namespace bj = boost::json;

// The unit is appended whole, so a multi-byte character stays intact and the result has n times
// the unit's length in bytes.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The request is built through a stored function so that the call happens inside the loop, under
// the trace that names the case. The lambdas may hold references to the test's locals, so the
// table must not outlive them.
struct Sent {
  const char* what;
  std::function<Result<TeamRequest>()> build;
  std::string function;
  std::string body;  // JSON
};

TEST(TeamRequests, EachCommandSendsItsActionWithTrimmedTextsAndIdsAsGiven) {
  // Mixed case, an underscore and a hyphen would show up any change made to the id on its way into
  // the body.
  const std::string team = "Team_1-x";
  // Trimming covers Unicode spaces such as U+00A0, U+3000 and U+2003 as well as ASCII ones, but
  // the double space inside "Studio  Two" stays. The literal after "\xc2\xa0" is split because the
  // 'a' of "ann" is a hex digit and would otherwise join the escape. The name limit counts bytes,
  // so 33 three-byte characters are 99 bytes and fit within 100.
  const std::vector<Sent> cases = {
      {"get_team", [&] { return get_team_request(team); }, "manage-team",
       R"({"action":"get_team","team_id":"Team_1-x"})"},
      {"list_team_boards", [&] { return list_team_boards_request(team); }, "manage-team-boards",
       R"({"action":"list_team_boards","team_id":"Team_1-x"})"},
      {"invite, spaces and tabs around", [&] { return invite_member_request(team, "  Ann@Example.com\t\n"); },
       "manage-team", R"({"action":"invite_member","team_id":"Team_1-x","email":"Ann@Example.com"})"},
      {"invite, Unicode spaces around", [&] { return invite_member_request(team, "\xc2\xa0" "ann@example.com\xe3\x80\x80"); },
       "manage-team", R"({"action":"invite_member","team_id":"Team_1-x","email":"ann@example.com"})"},
      {"invite, a lone '@' passes the invitation check", [&] { return invite_member_request(team, " @ "); },
       "manage-team", R"({"action":"invite_member","team_id":"Team_1-x","email":"@"})"},
      {"invite, no dot in the domain", [&] { return invite_member_request(team, "ann@localhost"); }, "manage-team",
       R"({"action":"invite_member","team_id":"Team_1-x","email":"ann@localhost"})"},
      {"cancel, trimmed", [&] { return cancel_invite_request(team, " ann@example.com "); }, "manage-team",
       R"({"action":"cancel_invite","team_id":"Team_1-x","email":"ann@example.com"})"},
      {"rename, trimmed, inner spaces kept", [&] { return update_team_name_request(team, "\t Studio  Two \xe2\x80\x83"); },
       "manage-team", R"({"action":"update_team","team_id":"Team_1-x","name":"Studio  Two"})"},
      {"rename, 100 bytes", [&] { return update_team_name_request(team, std::string(100, 'n')); }, "manage-team",
       R"({"action":"update_team","team_id":"Team_1-x","name":")" + std::string(100, 'n') + R"("})"},
      {"rename, 33 three-byte characters", [&] { return update_team_name_request(team, repeat("\xe2\x82\xac", 33)); },
       "manage-team", R"({"action":"update_team","team_id":"Team_1-x","name":")" + repeat("\xe2\x82\xac", 33) + R"("})"},
      {"remove", [&] { return member_request("remove_member", team, "u-1"); }, "manage-team",
       R"({"action":"remove_member","team_id":"Team_1-x","user_id":"u-1"})"},
      {"promote", [&] { return member_request("promote_to_admin", team, "u-1"); }, "manage-team",
       R"({"action":"promote_to_admin","team_id":"Team_1-x","user_id":"u-1"})"},
      {"board to trash", [&] { return team_board_request("soft_delete_board", team, "b_2"); }, "manage-team-boards",
       R"({"action":"soft_delete_board","team_id":"Team_1-x","board_id":"b_2"})"},
      {"ids of 100 characters", [&] { return team_board_request("restore_board", std::string(100, 't'), std::string(100, 'b')); },
       "manage-team-boards",
       R"({"action":"restore_board","team_id":")" + std::string(100, 't') + R"(","board_id":")" + std::string(100, 'b') + R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.build();
    // The loop may read the request only after this check, since a refusal holds a message and no
    // request.
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->function, c.function);
    // Both sides are compared as JSON values, so the order of the members and the spacing do not
    // matter, while a missing or extra member fails.
    EXPECT_EQ(bj::value(r->body), bj::parse(c.body));
  }
}

// A refusal is judged by its text alone, as there is no function name or body to compare.
struct Refused {
  const char* what;
  std::function<Result<TeamRequest>()> build;
  std::string error;
};

TEST(TeamRequests, TheChecksRefuseWithTheirOwnTexts) {
  const std::string team = "team-1";
  // One byte past the longest id that is accepted.
  const std::string id101(101, 'a');
  // The address limit is 254 bytes: 243 letters plus the 12 bytes of "@example.com" make 255. An
  // invitation answers with one text for every bad address here, while a cancellation tells empty,
  // malformed and too long apart and also wants a dot in the domain. When both the team id and the
  // address are bad, the team id's text wins. Requests that take a pair of ids use a shared text
  // that does not say which id was wrong.
  const std::vector<Refused> cases = {
      {"empty team id", [] { return get_team_request(""); }, "Invalid team ID format"},
      {"team id of 101", [&] { return list_team_boards_request(id101); }, "Invalid team ID format"},
      {"team id with a line break at the end", [] { return get_team_request("team-1\n"); }, "Invalid team ID format"},
      {"team id with a non-ASCII letter", [] { return get_team_request("caf\xc3\xa9"); }, "Invalid team ID format"},
      {"the team id is checked before the address", [] { return invite_member_request("a b", ""); },
       "Invalid team ID format"},
      {"invite: white space only", [&] { return invite_member_request(team, " \xe2\x80\xa8 "); }, "Invalid email address"},
      {"invite: no '@'", [&] { return invite_member_request(team, "ann.example.com"); }, "Invalid email address"},
      {"invite: 255 bytes", [&] { return invite_member_request(team, std::string(243, 'a') + "@example.com"); },
       "Invalid email address"},
      {"cancel: white space only", [&] { return cancel_invite_request(team, "  "); }, "Email cannot be empty"},
      {"cancel: a lone '@'", [&] { return cancel_invite_request(team, "@"); }, "Invalid email format"},
      {"cancel: no dot in the domain", [&] { return cancel_invite_request(team, "ann@localhost"); },
       "Invalid email format"},
      {"cancel: 255 bytes", [&] { return cancel_invite_request(team, std::string(243, 'a') + "@example.com"); },
       "Email exceeds maximum length of 254 characters"},
      {"rename: white space only", [&] { return update_team_name_request(team, "\t \n"); },
       "Team name must be between 1 and 100 characters"},
      {"rename: 101 bytes", [&] { return update_team_name_request(team, std::string(101, 'n')); },
       "Team name must be between 1 and 100 characters"},
      {"rename: 34 three-byte characters are 102 bytes", [&] { return update_team_name_request(team, repeat("\xe2\x82\xac", 34)); },
       "Team name must be between 1 and 100 characters"},
      {"pair: a bad team id has the pair's text", [] { return member_request("remove_member", "bad team", "u1"); },
       "Invalid ID format"},
      {"pair: a user id with a dot", [&] { return member_request("demote_from_admin", team, "u.1"); },
       "Invalid ID format"},
      {"pair: a board id of 101", [&] { return team_board_request("hard_delete_board", team, id101); },
       "Invalid ID format"},
      {"pair: a filter in the board id", [&] { return team_board_request("create_team_board", team, "b1)&or=(id.neq.x"); },
       "Invalid ID format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.build();
    // If a request is built against expectation, its body is printed to show what was let through.
    ASSERT_FALSE(r) << bj::serialize(r->body);
    EXPECT_EQ(r.message(), c.error);
  }
}

TEST(TeamIds, BothChecksAdmitOnlyPlainIdsOfAtMostOneHundredBytes) {
  struct Case {
    std::string id;
    bool passes;
  };
  // Both checks are held to the same table: 1 to 100 bytes of ASCII letters, digits, '-' and '_'.
  // The last id is given its length explicitly because it holds a NUL. Without the length the
  // string would end at "a", which is a valid id, and the case would test nothing new.
  const std::vector<Case> cases = {
      {std::string(100, 'z'), true}, {"a", true}, {"A-b_9", true}, {"-", true},
      {std::string(101, 'z'), false}, {"", false}, {"a.b", false}, {"a b", false}, {"a/b", false},
      {"\xc3\xa9", false}, {"ab\n", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the line break, the NUL and the non-ASCII bytes, so a failing id can
    // be read in the output.
    SCOPED_TRACE(::testing::PrintToString(c.id));
    EXPECT_EQ(check_id_format(c.id, "team ID").ok(), c.passes);
    // The other id is known to pass, so the result depends on the tested one alone. It is tried in
    // both positions, since a check of only the first argument would otherwise go unnoticed.
    EXPECT_EQ(validate_team_ids(c.id, "ok").ok(), c.passes);
    EXPECT_EQ(validate_team_ids("ok", c.id).ok(), c.passes);
  }
  // The first check builds its text from the label it is given, while the pair check has one fixed
  // text.
  EXPECT_EQ(check_id_format("a b", "team ID").message(), "Invalid team ID format");
  EXPECT_EQ(validate_team_ids("ok", "a b").message(), "Invalid ID format");
}

}  // namespace
}  // namespace quenza::cloud::team
