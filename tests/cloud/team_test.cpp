// Teams against the local backend, through the page's commands: a team with
// an owner, an admin and a member; invitations, roles, the name, the team's
// boards and trash; what a plain member may not do (the backend refuses it);
// a removed member's team boards leaving that member's machine. Then the
// answers the team functions may give, through the backend's fault seam,
// and the checks that send nothing at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "app/register_handlers.h"
#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "dispatch_fakes.h"
#include "pull_support.h"
#include "signed_up_people.h"

namespace quenza::cloud {
namespace {

namespace bj = boost::json;
using testing::Account;
using testing::backend;
using testing::Device;
using testing::new_person;
using testing::Person;
using testing::unique_suffix;

// What one command came back with. On failure value stays JSON null, and on success error stays
// empty, so ok has to be read first: a successful answer can be null as well.
struct Answer {
  bool ok = false;
  bj::value value;    // the answer, when ok
  std::string error;  // the error text, when not
};

// Sends a command the way the page does, with its arguments as JSON text, and waits for the
// recorded answer. Both outcomes are parsed as JSON, so an answer in any other form throws here
// and fails the test.
Answer call(const std::string& command, const bj::object& args) {
  auto c = ::quenza::testing::Call::json(command, bj::serialize(args));
  EXPECT_TRUE(app::dispatch_command(c.request));
  auto a = c.sink->wait();
  if (a.kind == ::quenza::testing::RecordedAnswer::json) return {true, bj::parse(a.text), {}};
  bj::value text = bj::parse(a.text);
  // An error text arrives as a quoted JSON string. Unwrapping it lets tests compare with the plain
  // words; an error that is some other JSON value is kept as its raw text.
  return {false, nullptr, text.is_string() ? std::string(text.as_string()) : a.text};
}

// A successful team command's data; fails the test on an error.
bj::value data_of(const Answer& a) {
  // The failure is recorded here because the null returned below cannot show it: commands such as
  // update_team_name also have null as their data when they succeed.
  EXPECT_TRUE(a.ok) << a.error;
  if (!a.ok) return nullptr;
  // Exactly two members are allowed, so this also catches a further field of the backend's reply,
  // such as its message, being passed on to the page.
  EXPECT_EQ(a.value.as_object().size(), 2u) << bj::serialize(a.value);
  EXPECT_EQ(a.value.at("success"), bj::value(true));
  return a.value.at("data");
}

// The team lookup answers with a bare id or null, without the success and data wrapper, so data_of
// does not fit it. A failed call gives "(failed)", which cannot be mistaken for the null that
// means no team.
bj::value team_id_of(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.error;
  return a.ok ? a.value : bj::value("(failed)");
}

class Teams : public testing::LocalBackendTest {
 protected:
  // Fault rules live in the backend, not in the test, and most are planted here without a count.
  // Clearing them even after a failed assertion keeps them from answering the next test's
  // requests.
  void TearDown() override {
    backend().set_faults({});
    LocalBackendTest::TearDown();
  }

  // Owner, admin and member of one new team.
  struct Team {
    std::string id;
    Person owner, admin, member;
  };
  // Creates three people and a team owned by the first, then brings in the other two through the
  // page's own commands. The owner is still signed in on return, so a test that wants to act as
  // someone else has to call as() first.
  Team make_team() {
    Team t{{}, new_person("owner"), new_person("admin"), new_person("member")};
    t.id = backend().create_team("Studio " + unique_suffix(), t.owner.email);
    as(t.owner);
    // Both invited people already have accounts, so the invitation makes them members at once and
    // there is nothing for them to accept. Pointers are used so that the loop does not copy the
    // Person values.
    for (const Person* p : {&t.admin, &t.member}) {
      auto invited = data_of(call("invite_team_member", {{"teamId", t.id}, {"email", p->email}}));
      EXPECT_EQ(invited.at("status"), bj::value("active")) << bj::serialize(invited);
    }
    // An invitation gives the plain member role; this promotion is what makes the second person an
    // admin. The promotion goes by user id, whereas the invitation went by address.
    data_of(call("promote_team_member", {{"teamId", t.id}, {"userId", t.admin.account.user_id}}));
    return t;
  }

  // Finds a user's role in the data of get_team. Someone who is not listed gives a text that
  // equals no role, so a comparison fails with a readable message instead of an exception.
  static std::string role_of(const bj::value& team, const std::string& user_id) {
    for (const auto& m : team.at("members").as_array())
      if (m.at("user_id") == bj::value(user_id)) return std::string(m.at("role").as_string());
    return "(not a member)";
  }
};

// Follows one team through its whole life. Each call runs as whoever as() signed in last, so the
// as() lines decide whose rights are being tested, and later steps build on the names and roles
// that earlier ones left behind.
TEST_F(Teams, OwnerAdminAndMemberRunTheTeamAndAPlainMemberIsRefused) {
  Person outsider = new_person("outsider");
  as(outsider);
  EXPECT_EQ(team_id_of(call("get_user_team_id", {})), bj::value(nullptr)) << "in no team yet";

  Team t = make_team();
  for (const Person* p : {&t.owner, &t.admin, &t.member}) {
    as(*p);
    EXPECT_EQ(team_id_of(call("get_user_team_id", {})), bj::value(t.id)) << p->email;
  }

  as(t.owner);
  bj::value team = data_of(call("get_team", {{"teamId", t.id}}));
  EXPECT_EQ(role_of(team, t.owner.account.user_id), "owner");
  EXPECT_EQ(role_of(team, t.admin.account.user_id), "admin");
  EXPECT_EQ(role_of(team, t.member.account.user_id), "member");
  // Neither of the two invitations in make_team is left waiting, since both became active at once.
  // This zero is the baseline for the count of 1 below.
  EXPECT_EQ(team.at("pending_invites"), bj::value(0));

  // An address without an account waits as an invitation until it is
  // cancelled; the address is sent trimmed both times.
  std::string later = "later-" + unique_suffix() + "@example.com";
  // The admin, not the owner, sends and cancels the invitation, which shows that the promoted role
  // carries this right.
  as(t.admin);
  // The padding is two spaces in front and a tab behind. The backend's answer has to name the
  // address without either, which is how the trimming becomes visible.
  auto pending = data_of(call("invite_team_member", {{"teamId", t.id}, {"email", "  " + later + "\t"}}));
  EXPECT_EQ(pending.at("status"), bj::value("pending"));
  EXPECT_EQ(pending.at("email"), bj::value(later));
  EXPECT_EQ(data_of(call("get_team", {{"teamId", t.id}})).at("pending_invites"), bj::value(1));
  // The padding differs from the one used for inviting. The count can fall back to 0 only if both
  // forms come down to the same address.
  data_of(call("cancel_team_invite", {{"teamId", t.id}, {"email", " " + later + " "}}));
  EXPECT_EQ(data_of(call("get_team", {{"teamId", t.id}})).at("pending_invites"), bj::value(0));

  // What a plain member may not do, the backend refuses, with its own text.
  as(t.member);
  struct Refusal {
    std::string command;
    bj::object args;
    std::string error;
  };
  // The ids and addresses are well formed, so they pass the local checks and the refusal really is
  // the backend's. The last row names an invitation that was cancelled above: the answer is still
  // about the role, so the role is judged before the invitation is looked up. The second row is a
  // member trying to promote themselves.
  std::vector<Refusal> refusals = {
      {"invite_team_member", {{"teamId", t.id}, {"email", outsider.email}}, "Only team admins can do this"},
      {"promote_team_member", {{"teamId", t.id}, {"userId", t.member.account.user_id}}, "Only team admins can do this"},
      {"demote_team_member", {{"teamId", t.id}, {"userId", t.admin.account.user_id}}, "Only team admins can do this"},
      {"remove_team_member", {{"teamId", t.id}, {"userId", t.admin.account.user_id}}, "Only team admins can do this"},
      {"update_team_name", {{"teamId", t.id}, {"name", "Mine now"}}, "Only team admins can do this"},
      {"cancel_team_invite", {{"teamId", t.id}, {"email", later}}, "Only team admins can do this"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.command);
    Answer a = call(r.command, r.args);
    EXPECT_FALSE(a.ok) << bj::serialize(a.value);
    EXPECT_EQ(a.error, r.error);
  }
  // Nor may the admin change the owner, and an outsider sees no team at all.
  as(t.admin);
  // The admin may demote others, so this refusal comes from the target being the owner and not
  // from the caller's role.
  EXPECT_EQ(call("demote_team_member", {{"teamId", t.id}, {"userId", t.owner.account.user_id}}).error,
            "The team owner cannot be changed");
  as(outsider);
  // An outsider gets the text for an unknown team, not one about rights, so the answer does not
  // reveal that the team exists.
  EXPECT_EQ(call("get_team", {{"teamId", t.id}}).error, "Team not found");

  // The admin renames the team (trimmed); the owner demotes the admin and
  // promotes the member.
  as(t.admin);
  // A rename answers with null data, so the new name can be seen only by reading the team again,
  // as is done below after the role changes.
  EXPECT_EQ(data_of(call("update_team_name", {{"teamId", t.id}, {"name", "  Studio Two  "}})), bj::value(nullptr));
  as(t.owner);
  // The two roles are swapped in the same team, so the check below shows that each change reached
  // its own person: admin becomes member and member becomes admin.
  data_of(call("demote_team_member", {{"teamId", t.id}, {"userId", t.admin.account.user_id}}));
  data_of(call("promote_team_member", {{"teamId", t.id}, {"userId", t.member.account.user_id}}));
  team = data_of(call("get_team", {{"teamId", t.id}}));
  EXPECT_EQ(team.at("team").at("name"), bj::value("Studio Two"));
  EXPECT_EQ(role_of(team, t.admin.account.user_id), "member");
  EXPECT_EQ(role_of(team, t.member.account.user_id), "admin");
  // The demoted admin has lost the right with the role.
  as(t.admin);
  // The same person made the same kind of call successfully a few lines above. The role held at
  // the time of the call counts, not the one held earlier.
  EXPECT_EQ(call("update_team_name", {{"teamId", t.id}, {"name", "Back"}}).error, "Only team admins can do this");
}

// Takes two boards through the states a team board can have: shared, in the trash, restored, and
// removed for good. The number of rows expected at each step depends on all the steps before it.
TEST_F(Teams, TeamBoardsAreMadeTrashedRestoredAndDeletedForGood) {
  Team t = make_team();
  std::string board = "team-board-" + unique_suffix();
  testing::create_board(t.owner.account, {board, "Moodboard for the launch", std::nullopt, std::nullopt});
  std::string members_own = "members-own-" + unique_suffix();
  testing::create_board(t.member.account, {members_own, "Member's sketches", std::nullopt, std::nullopt});

  // Lists the team's boards as the given person sees them. It signs that person in and leaves them
  // signed in, so a call that follows runs with their rights unless as() comes first.
  auto rows = [&](const Person& p) {
    as(p);
    return data_of(call("list_team_boards", {{"teamId", t.id}})).as_array();
  };
  auto team_board = [&](const std::string& id) {
    return bj::object{{"teamId", t.id}, {"boardId", id}};
  };

  as(t.owner);
  EXPECT_EQ(data_of(call("create_team_board", team_board(board))), bj::value(nullptr));
  // Sharing is not repeatable: the second call is an error and, as the single row below shows,
  // adds no second entry.
  EXPECT_EQ(call("create_team_board", team_board(board)).error, "Board is already shared with this team");
  auto listed = rows(t.member);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("board_id"), bj::value(board));
  EXPECT_EQ(listed[0].at("deleted_at"), bj::value(nullptr));
  EXPECT_EQ(listed[0].at("board").at("name"), bj::value("Moodboard for the launch"));
  // Sharing leaves the ownership alone. The checks further down rely on this, because the right to
  // trash a board depends on who owns it.
  EXPECT_EQ(listed[0].at("board").at("owner_id"), bj::value(t.owner.account.user_id));

  // A plain member can neither take another's board into the team nor throw
  // it away, nor touch the trash.
  as(t.member);
  EXPECT_EQ(call("soft_delete_team_board", team_board(board)).error,
            "You can only delete boards you own. Contact a team admin.");
  EXPECT_EQ(call("create_team_board", team_board("no-such-board-" + unique_suffix())).error, "Board not found");

  // The admin moves it to the trash: members no longer see it there, admins do.
  as(t.admin);
  data_of(call("soft_delete_team_board", team_board(board)));
  EXPECT_EQ(call("soft_delete_team_board", team_board(board)).error, "Board is already in trash");
  // One trashed board, two views: the member's list is empty while the admin's still has the row,
  // now with the time of deletion and the time planned for the permanent one.
  EXPECT_TRUE(rows(t.member).empty());
  listed = rows(t.admin);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].at("deleted_at").is_string());
  EXPECT_TRUE(listed[0].at("scheduled_permanent_delete_at").is_string());
  as(t.member);
  EXPECT_EQ(call("restore_team_board", team_board(board)).error, "Only team admins can manage the trash");
  EXPECT_EQ(call("hard_delete_team_board", team_board(board)).error, "Only team admins can manage the trash");

  as(t.admin);
  data_of(call("restore_team_board", team_board(board)));
  listed = rows(t.member);
  ASSERT_EQ(listed.size(), 1u);
  // A restored board is back in the member's list with deleted_at null again, just as it was when
  // first shared.
  EXPECT_EQ(listed[0].at("deleted_at"), bj::value(nullptr));

  // A member may bring an own board; deleting it for good takes it off the
  // team and leaves it with its owner.
  as(t.member);
  data_of(call("create_team_board", team_board(members_own)));
  // Two rows: the board restored above and the one the member has just brought in.
  EXPECT_EQ(rows(t.owner).size(), 2u);
  as(t.owner);
  // Deleting for good works only from the trash, so the direct attempt fails and the soft delete
  // has to come first. Afterwards the board is no longer in the team at all, and restoring it
  // gives a different text from the one for a board that is merely not in the trash.
  EXPECT_EQ(call("hard_delete_team_board", team_board(members_own)).error, "Board not found in trash");
  data_of(call("soft_delete_team_board", team_board(members_own)));
  data_of(call("hard_delete_team_board", team_board(members_own)));
  EXPECT_EQ(call("restore_team_board", team_board(members_own)).error, "Board not found in this team");
  listed = rows(t.owner);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("board_id"), bj::value(board));
  // Reads the boards table directly with the owner's account, past the team commands. One row
  // means that the permanent delete removed the link to the team and not the board itself.
  auto still_there = testing::rest(t.member.account, "GET", "/boards?id=eq." + members_own + "&select=id", {}, {});
  EXPECT_EQ(bj::parse(still_there.body).as_array().size(), 1u) << still_there.body;
}

// Collects the names of the files below a folder, at any depth. The error code form is used so
// that a folder that does not exist gives an empty list instead of an exception; an error on the
// way ends the walk with what was found so far.
std::vector<std::string> pictures_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), e; !ec && it != e; it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().filename());
  return out;
}

// Compares two pulls on the member's device, one before and one after the owner removes the
// member. The member's own board is there as a control: the purge must take the team board with
// its picture and nothing else.
TEST_F(Teams, ARemovedMembersTeamBoardsArePurgedFromTheirMachine) {
  Team t = make_team();
  std::string s = unique_suffix();
  std::string team_board = "purged-" + s, own = "own-" + s, picture = "launch-" + s + ".png";
  testing::create_board(t.owner.account, {team_board, "Launch wall", std::nullopt, std::nullopt});
  // The upload returns the path under which the picture is stored, and the image element below has
  // to carry that path for the pull to fetch the file.
  std::string path = testing::upload_picture(t.owner.account, team_board, picture, testing::picture_bytes(4096, 3));
  testing::add_elements(t.owner.account, {testing::note_row(team_board, "n1", 0, "for everyone"),
                                          testing::image_row(team_board, "i1", 1, path)});
  testing::create_board(t.member.account, {own, "My own wall", std::nullopt, std::nullopt});
  as(t.owner);
  data_of(call("create_team_board", {{"teamId", t.id}, {"boardId", team_board}}));

  Device device(t.member.account);
  auto first = device.pull_ok();
  // The first pull has to be complete. Were the board or its picture absent already, the checks
  // for their absence after the second pull would pass without proving anything.
  ASSERT_TRUE(first.errors.empty()) << ::testing::PrintToString(testing::error_items(first));
  auto list = device.list();
  const model::Board* entry = device.entry(list, team_board);
  ASSERT_NE(entry, nullptr) << "the team board came with the pull";
  EXPECT_EQ(entry->userId, t.owner.account.user_id);
  ASSERT_TRUE(device.board(team_board));
  // The member's own board has no pictures: all of these are the team board's.
  ASSERT_FALSE(pictures_in(device.images_dir()).empty()) << "its picture came too";

  as(t.owner);
  data_of(call("remove_team_member", {{"teamId", t.id}, {"userId", t.member.account.user_id}}));
  as(t.member);
  // Confirms that the removal has taken effect in the cloud before the device pulls again, so the
  // second pull is sure to meet the new state.
  EXPECT_EQ(team_id_of(call("get_user_team_id", {})), bj::value(nullptr));

  auto second = device.pull_ok();
  EXPECT_TRUE(second.errors.empty()) << ::testing::PrintToString(testing::error_items(second));
  // The page is told through the pull's answer, which it turns into
  // "1 shared board was removed from this device."
  ASSERT_EQ(second.revokedBoards.size(), 1u);
  // The answer carries the name as well as the id, since the local copy that held the name is gone
  // by the time the page shows its notice.
  EXPECT_EQ(second.revokedBoards[0].boardId, team_board);
  EXPECT_EQ(second.revokedBoards[0].boardName, "Launch wall");
  // A revoked board still exists in the cloud with its owner, so it must not also be reported
  // among the orphaned ones.
  EXPECT_TRUE(second.orphanedBoards.empty()) << "not offered as a board deleted in the cloud";
  list = device.list();
  EXPECT_EQ(device.entry(list, team_board), nullptr);
  // The list entry and the board's own file are separate things on disk, so both are checked; one
  // without the other would be a half-done purge.
  EXPECT_FALSE(std::filesystem::exists(device.boards_dir() / ("board-" + team_board + ".json")));
  EXPECT_TRUE(pictures_in(device.images_dir()).empty()) << ::testing::PrintToString(pictures_in(device.images_dir()));
  EXPECT_NE(device.entry(list, own), nullptr) << "the member's own board stays";
  EXPECT_TRUE(device.board(own));
  // Once only: the sign-out notice is not sent as well, so the page does
  // not say it twice.
  for (const auto& e : device.events()) EXPECT_FALSE(e.starts_with("team-boards-purged")) << e;

  // A later pull finds nothing more to purge.
  EXPECT_TRUE(device.pull_ok().revokedBoards.empty());
}

// ---- answers of the team functions, through the backend's fault seam -------

bj::object fault(const std::string& path, int status, const std::string& body, int times = -1) {
  // Builds one rule for the backend's fault seam: a request whose path matches the pattern gets
  // this status and body instead of the real answer.
  bj::object rule{{"path", path}, {"action", "status"}, {"status", status}, {"body", body}};
  // The default of -1 leaves the key out, so the rule carries no limit. A count, such as the 1
  // used in the last test, makes it give way to the real backend after that many answers.
  if (times >= 0) rule["times"] = times;
  return rule;
}

// Plants one backend answer after another and checks what the page receives. A 2xx answer must
// have the exact shape to count, while the others give their own error text if they are well
// formed and a general one if not.
TEST_F(Teams, EveryAnswerOfATeamFunctionBecomesAResultOrItsTextedFailure) {
  Person someone = new_person("answers");
  as(someone);
  struct Case {
    const char* what;
    const char* command;  // get_team goes to manage-team, list_team_boards to manage-team-boards
    int status;
    std::string body;
    std::string answer;  // the JSON answer, or empty for a failure
    std::string error;   // the failure's text, or its start when it ends in "..."
  };
  // A success keeps just success and data, so message and extra are dropped in the second row.
  // Wrong types, repeated keys at any depth and trailing text make a 2xx answer a parse failure.
  // For other statuses the same strictness leads to "Failed to call" with the function's name: a
  // code that is a string or null lets the error text through, but the numeric code 400 does not.
  const std::vector<Case> cases = {
      {"2xx with an object", "get_team", 200, R"({"success":true,"data":{"b":[1,2],"a":{"z":null}}})",
       R"({"data":{"b":[1,2],"a":{"z":null}},"success":true})", ""},
      {"2xx with null data, a message and more", "list_team_boards", 201,
       R"({"success":true,"data":null,"message":"ok","extra":{"x":1}})", R"({"data":null,"success":true})", ""},
      {"2xx without data", "get_team", 200, R"({"success":true})", "", "Failed to parse response: ..."},
      {"2xx whose success is a string", "get_team", 200, R"({"success":"true","data":1})", "",
       "Failed to parse response: ..."},
      {"2xx whose message is a number", "get_team", 200, R"({"success":true,"data":1,"message":5})", "",
       "Failed to parse response: ..."},
      {"2xx that is no JSON", "get_team", 200, "<html>gateway</html>", "", "Failed to parse response: ..."},
      {"2xx with text after the value", "get_team", 200, R"({"success":true,"data":1} {})", "",
       "Failed to parse response: ..."},
      {"2xx with a repeated key", "get_team", 200, R"({"success":true,"data":1,"data":2})", "",
       "Failed to parse response: ..."},
      {"2xx with a repeated key inside data", "get_team", 200, R"({"success":true,"data":{"role":"member","role":"owner"}})",
       "", "Failed to parse response: ..."},
      {"2xx with success false and a message", "get_team", 200,
       R"({"success":false,"data":null,"message":"The team is full"})", "", "The team is full"},
      {"2xx with success false and no message", "list_team_boards", 200, R"({"success":false,"data":null})", "",
       "Failed to call manage-team-boards"},
      {"403 with error and code", "get_team", 403, R"({"error":"Only team admins can do this","code":"NOT_TEAM_ADMIN"})",
       "", "Only team admins can do this"},
      {"409 with error and null code", "list_team_boards", 409, R"({"error":"Board is already in trash","code":null})",
       "", "Board is already in trash"},
      {"400 with a numeric code", "get_team", 400, R"({"error":"Bad request","code":400})", "",
       "Failed to call manage-team"},
      {"an empty 500", "get_team", 500, "", "", "Failed to call manage-team"},
      {"a 500 that is no JSON", "list_team_boards", 500, "upstream timed out", "", "Failed to call manage-team-boards"},
      {"a 502 without error", "get_team", 502, R"({"message":"Bad gateway"})", "", "Failed to call manage-team"},
      {"a 404 with a repeated key", "get_team", 404, R"({"error":"Team not found","error":"Something else"})", "",
       "Failed to call manage-team"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string function = std::string(c.command) == "get_team" ? "manage-team" : "manage-team-boards";
    // The closing $ matters: without it the pattern for manage-team would also match
    // manage-team-boards, and a command sent to the wrong function would go unnoticed.
    backend().set_faults(bj::array{fault("^/functions/v1/" + function + "$", c.status, c.body)});
    // The id only has to pass the local format check. No such team is needed, because the planted
    // answer comes whatever the id is.
    Answer a = call(c.command, {{"teamId", "any-team"}});
    if (!c.answer.empty()) {
      ASSERT_TRUE(a.ok) << a.error;
      // Boost.JSON compares objects without regard to the order of their keys, so the order in the
      // expected text does not matter.
      EXPECT_EQ(a.value, bj::parse(c.answer));
    } else if (c.error.ends_with("...")) {
      ASSERT_FALSE(a.ok) << bj::serialize(a.value);
      // The three dots are cut off before comparing. "Failed to parse response: ..." has 29
      // characters, so the first 26 must match, and the next check wants more than 26, that is,
      // some reason after the colon.
      EXPECT_TRUE(a.error.starts_with(c.error.substr(0, c.error.size() - 3))) << a.error;
      EXPECT_GT(a.error.size(), c.error.size() - 3) << "the reader says why: " << a.error;
    } else {
      ASSERT_FALSE(a.ok) << bj::serialize(a.value);
      EXPECT_EQ(a.error, c.error);
    }
  }
}

// The lookup treats failures differently from the team functions: a refused request, 401 or 500,
// counts as being in no team and gives null, while a 200 answer of the wrong shape is an error.
TEST_F(Teams, TheTeamLookupIsTheFirstRowOrNullAndOnlyAMalformedAnswerFails) {
  Person someone = new_person("lookup");
  as(someone);
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string answer;  // JSON, or empty for a failure starting "Failed to parse response: "
  };
  // The first row supplies the result, but all rows are checked, so a number as the second row's
  // team_id spoils the whole answer. Unknown members such as role are accepted; a repeated team_id
  // is not.
  const std::vector<Case> cases = {
      {"no rows", 200, "[]", "null"},
      {"one row", 200, R"([{"team_id":"t-1"}])", R"("t-1")"},
      {"several rows, more members", 200, R"([{"team_id":"t-1","role":"admin"},{"team_id":"t-2"}])", R"("t-1")"},
      {"a later row malformed", 200, R"([{"team_id":"t-1"},{"team_id":7}])", ""},
      {"a null team id", 200, R"([{"team_id":null}])", ""},
      {"a row without team id", 200, R"([{"user_id":"u"}])", ""},
      {"a repeated team id", 200, R"([{"team_id":"a","team_id":"b"}])", ""},
      {"an object, not a list", 200, R"({"team_id":"t-1"})", ""},
      {"text after the list", 200, R"([] [])", ""},
      {"refused: 401", 401, R"({"message":"JWT expired"})", "null"},
      {"refused: 500", 500, "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend().set_faults(bj::array{fault("^/rest/v1/team_members$", c.status, c.body)});
    Answer a = call("get_user_team_id", {});
    // The text "null" is not empty, so those cases expect a successful call whose value is JSON
    // null. An empty text is what stands for a failure.
    if (!c.answer.empty()) {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_EQ(a.value, bj::parse(c.answer));
    } else {
      ASSERT_FALSE(a.ok) << bj::serialize(a.value);
      EXPECT_TRUE(a.error.starts_with("Failed to parse response: ")) << a.error;
    }
  }
}

TEST_F(Teams, ArgumentsThatFailTheirChecksSendNothingAndAskNoToken) {
  // One planted answer waits for the first team request to reach the
  // backend: if the last call below gets it, nothing came before.
  backend().set_faults(bj::array{
      fault("^/functions/v1/manage-team(-boards)?$", 418, R"({"error":"the first request that arrived"})", 1)});
  int asked = 0;
  // Counts each request for a token and refuses it. A call that slipped past its check would
  // therefore show up twice: in the counter and in the wrong error text.
  set_access_token_source([&]() -> Result<std::string> {
    ++asked;
    return Error::coded("NOT_AUTHENTICATED", "Not authenticated. Please sign in.");
  });
  const std::string good = "3f1c2b9e-team";
  // One character more than an id may have; the end of the test shows that 100 are accepted.
  const std::string long_id(101, 'a');
  struct Case {
    const char* command;
    bj::object args;
    std::string error;
  };
  // Lengths sit just past the limits: 243 letters plus the 12 of "@example.com" make an address of
  // 255. The name's limit counts bytes, so 34 three-byte characters, 102 bytes, are refused. White
  // space is trimmed before the length check, which leaves the first name empty. Commands that
  // take two ids give one text for either, so it does not say which was wrong. The literal with
  // \xa9 is split because the a of "am" would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"get_team", {{"teamId", ""}}, "Invalid team ID format"},
      {"get_team", {{"teamId", long_id}}, "Invalid team ID format"},
      {"list_team_boards", {{"teamId", "team.one"}}, "Invalid team ID format"},
      {"list_team_boards", {{"teamId", "team one"}}, "Invalid team ID format"},
      {"get_team", {{"teamId", "../teams"}}, "Invalid team ID format"},
      {"get_team", {{"teamId", "t\xc3\xa9" "am"}}, "Invalid team ID format"},
      {"get_team", {{"teamId", "team\n"}}, "Invalid team ID format"},
      {"invite_team_member", {{"teamId", "bad id"}, {"email", "a@b.co"}}, "Invalid team ID format"},
      {"invite_team_member", {{"teamId", good}, {"email", " \t "}}, "Invalid email address"},
      {"invite_team_member", {{"teamId", good}, {"email", "no-at-sign.example.com"}}, "Invalid email address"},
      {"invite_team_member", {{"teamId", good}, {"email", std::string(243, 'a') + "@example.com"}}, "Invalid email address"},
      {"cancel_team_invite", {{"teamId", good}, {"email", "   "}}, "Email cannot be empty"},
      {"cancel_team_invite", {{"teamId", good}, {"email", "@"}}, "Invalid email format"},
      {"cancel_team_invite", {{"teamId", good}, {"email", "someone@localhost"}}, "Invalid email format"},
      {"update_team_name", {{"teamId", good}, {"name", " \xe3\x80\x80 "}}, "Team name must be between 1 and 100 characters"},
      {"update_team_name", {{"teamId", good}, {"name", std::string(101, 'n')}}, "Team name must be between 1 and 100 characters"},
      {"update_team_name", {{"teamId", good}, {"name", [] { std::string s; for (int i = 0; i < 34; ++i) s += "\xe2\x82\xac"; return s; }()}},
       "Team name must be between 1 and 100 characters"},
      {"remove_team_member", {{"teamId", "bad/team"}, {"userId", "u1"}}, "Invalid ID format"},
      {"promote_team_member", {{"teamId", good}, {"userId", "u1;drop"}}, "Invalid ID format"},
      {"demote_team_member", {{"teamId", good}, {"userId", long_id}}, "Invalid ID format"},
      {"create_team_board", {{"teamId", long_id}, {"boardId", "b1"}}, "Invalid ID format"},
      {"soft_delete_team_board", {{"teamId", good}, {"boardId", "b1,b2"}}, "Invalid ID format"},
      {"restore_team_board", {{"teamId", good}, {"boardId", ""}}, "Invalid ID format"},
      {"hard_delete_team_board", {{"teamId", good}, {"boardId", "id=eq.b1"}}, "Invalid ID format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + bj::serialize(c.args));
    Answer a = call(c.command, c.args);
    ASSERT_FALSE(a.ok) << bj::serialize(a.value);
    EXPECT_EQ(a.error, c.error);
  }
  // A missing or mistyped argument stops the call in the dispatcher.
  for (const auto& args : {bj::object{{"teamId", good}}, bj::object{{"teamId", good}, {"email", 5}}}) {
    Answer a = call("invite_team_member", args);
    ASSERT_FALSE(a.ok);
    // The dispatcher's exact wording is left open here; what counts is that the text names the
    // argument at fault.
    EXPECT_NE(a.error.find("email"), std::string::npos) << a.error;
  }
  EXPECT_EQ(asked, 0) << "no check failure asks for the token";

  // Signed out, a well-formed call fails with the session's text, unsent.
  Answer signed_out = call("get_team", {{"teamId", good}});
  EXPECT_EQ(signed_out.error, "Not authenticated. Please sign in.");
  // This id passes the check, so the token is asked for, exactly once. The refusal ends the call
  // there, and the planted answer is still unused afterwards.
  EXPECT_EQ(asked, 1);

  // The first request that is sent meets the planted answer: an id of 100
  // characters and an address the invitation check lets pass.
  Person someone = new_person("checks");
  as(someone);
  // The address is trimmed to "@", which is enough for an invitation although cancel_team_invite
  // refuses the same text in the table above. The planted body has no code, and its error text
  // still reaches the page.
  EXPECT_EQ(call("invite_team_member", {{"teamId", std::string(100, 'a')}, {"email", " @ "}}).error,
            "the first request that arrived");
  // The planted answer is used up, so this request reaches the real function, which knows no team
  // with that id. It also shows that the rule was spent by the call before and not by an earlier
  // one.
  EXPECT_EQ(call("get_team", {{"teamId", std::string(100, 'a')}}).error, "Team not found");
}

}  // namespace
}  // namespace quenza::cloud
