// Sharing through the page's commands against the local backend, with three
// accounts: the owner A, B who may view and C who may edit; share links
// opened by someone who is not signed in; and ids that never reach a filter.
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/json.hpp>

#include "app/register_handlers.h"
#include "cloud/client/account_requests.h"
#include "dispatch_fakes.h"
#include "pull_support.h"
#include "signed_up_people.h"

namespace quenza::cloud::testing {
namespace {

using ::quenza::testing::RecordedAnswer;

// Runs the sharing commands as different signed-in people and checks both what each command
// answers and what the backend then holds. Every helper call goes through call_as, which installs
// that person's token as the one shared token source, dispatches the command and waits for its
// recorded answer. ok_as and error_as build on it and unpack a JSON result or an error message.
// Link opening without an account and direct REST calls go around the commands, so a test can tell
// the backend's own access rules from the commands' checks. Each test makes its own people and
// boards under fresh names.
class Sharing : public LocalBackendTest {
 protected:
  // The command as `who` would call it from the page.
  RecordedAnswer call_as(const Person& who, const char* command, const json::value& args) {
    // The token source stays as set here until it is replaced, so a command dispatched later
    // without call_as still runs as this person. Waiting for the answer below keeps the next call
    // from swapping the token under a command that is still running.
    as(who);
    auto c = ::quenza::testing::Call::json(command, json::serialize(args));
    EXPECT_TRUE(app::dispatch_command(c.request));
    return c.sink->wait();
  }
  // A wrong kind of answer fails the test but does not stop it, and JSON null comes back. Callers
  // that go on to read keys or items therefore assert is_object() or is_array() first. Commands
  // that answer nothing also give null, which is why some results are compared with nullptr.
  json::value ok_as(const Person& who, const char* command, const json::value& args) {
    auto a = call_as(who, command, args);
    EXPECT_EQ(a.kind, RecordedAnswer::json) << command << ": " << a.text;
    if (a.kind != RecordedAnswer::json) return nullptr;
    return json::parse(a.text);
  }
  // An error travels as a JSON string, so it is parsed to compare the plain message without its
  // quotes. An unexpected success gives an empty string, which also fails the caller's comparison.
  std::string error_as(const Person& who, const char* command, const json::value& args) {
    auto a = call_as(who, command, args);
    EXPECT_EQ(a.kind, RecordedAnswer::error) << command << " answered " << a.text;
    if (a.kind != RecordedAnswer::error) return {};
    return std::string(json::parse(a.text).as_string());
  }
};

// The RPC the web edition opens a link with, sent without any account.
HttpResponse open_link_anonymously(const std::string& token, const json::value& password) {
  // The empty last argument to rest_request means no person's token goes with the request. Only a
  // transport failure throws; any HTTP status is returned as it is, so that tests can compare 401,
  // 403 and 404. A null password stands for none given.
  auto c = backend().client();
  HttpRequest r = rest_request(c, "POST", "/rpc/open_share_link", "");
  set_json_body(r, json::serialize(json::object{{"p_token", token}, {"p_password", password}}));
  auto sent = c.http.send(r);
  if (!sent) throw std::runtime_error(sent.message());
  return sent->response;
}

TEST_F(Sharing, EachAccountGetsExactlyWhatItsShareAllows) {
  Person a = new_person("owner"), b = new_person("viewer"), c = new_person("editor");
  std::string board = "shared-" + unique_suffix();
  create_board(a.account, {board, "Mood for B and C", std::nullopt, "a0"});
  add_elements(a.account, {note_row(board, "n1", 0, "hello"), note_row(board, "n2", 1, "world")});

  // The address is sent trimmed; no access level means view.
  auto to_b = ok_as(a, "create_board_share",
                    {{"request", {{"boardId", board}, {"email", "  " + b.email + "\n"}}}});
  ASSERT_TRUE(to_b.is_object());
  EXPECT_EQ(to_b.at("accessLevel"), "view");
  EXPECT_EQ(to_b.at("sharedWithEmail"), json::value(b.email));
  EXPECT_EQ(to_b.at("sharedWithId"), json::value(b.account.user_id));
  EXPECT_EQ(to_b.at("boardId"), json::value(board));
  auto to_c = ok_as(a, "create_board_share",
                    {{"request", {{"boardId", board}, {"email", c.email}, {"accessLevel", "edit"}}}});
  ASSERT_TRUE(to_c.is_object());
  std::string b_share(to_b.at("id").as_string()), c_share(to_c.at("id").as_string());

  auto listed = ok_as(a, "list_board_shares", {{"boardId", board}});
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.as_array().size(), 2u);
  // C's share was made second, so it comes first in the list.
  EXPECT_EQ(listed.as_array()[0].at("id"), json::value(c_share)) << "newest first";
  EXPECT_EQ(listed.as_array()[1].at("sharedWithEmail"), json::value(b.email));

  // A stranger to the board neither lists nor changes its shares.
  EXPECT_EQ(error_as(b, "list_board_shares", {{"boardId", board}}), "Failed to list board shares");
  // B has a share of this board but does not own it, and is told the share is not found. That C's
  // share survived the attempt shows further down, where C can still save.
  EXPECT_EQ(error_as(b, "delete_board_share", {{"shareId", c_share}}), "Share not found");
  EXPECT_EQ(error_as(a, "create_board_share", {{"request", {{"boardId", board}, {"email", "nobody-" + unique_suffix() + "@example.com"}}}}),
            "User not found. They need a Quenza account first.");

  // What B and C see of it.
  for (const auto& [who, level] : {std::pair<const Person*, const char*>{&b, "view"}, {&c, "edit"}}) {
    // Both accounts are new, so this one share is all they can have. The same checks run for both,
    // and the access level is the only expected difference.
    auto mine = ok_as(*who, "get_shared_with_me_boards", json::object{});
    ASSERT_TRUE(mine.is_array());
    ASSERT_EQ(mine.as_array().size(), 1u) << mine;
    const auto& row = mine.as_array()[0].as_object();
    EXPECT_EQ(row.at("boardId"), json::value(board));
    EXPECT_EQ(row.at("boardName"), "Mood for B and C");
    EXPECT_EQ(row.at("ownerEmail"), json::value(a.email));
    EXPECT_TRUE(row.contains("ownerName"));
    EXPECT_EQ(row.at("accessLevel"), json::value(level));

    auto opened = ok_as(*who, "load_shared_board", {{"boardId", board}});
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened.at("accessLevel"), json::value(level));
    EXPECT_EQ(opened.at("board").at("name"), "Mood for B and C");
    EXPECT_EQ(opened.at("board").at("userId"), json::value(a.account.user_id));
    EXPECT_FALSE(opened.at("board").as_object().contains("parentId")) << "absent keys are left out, not null";
    ASSERT_EQ(opened.at("elements").as_array().size(), 2u);
    EXPECT_EQ(opened.at("elements").as_array()[1].at("data").at("content"), "world") << "in z-order";
  }

  // The backend refuses a write by the viewer and takes one by the editor.
  // With the board's current version, read by its owner, so that only the
  // access can be what refuses a save.
  auto save_as = [&](const Person& who, const std::string& name) {
    // Read again for each save, since a successful save may move the version on. It must be read
    // as A: after the revoke C gets no row for this board, so at(0) would throw before any save
    // was sent and the refusal would prove nothing about the save.
    auto version = json::parse(rest(a.account, "GET", "/boards?id=eq." + board + "&select=sync_version", "", "").body);
    json::object save{{"p_board_id", board},
                      {"p_board_name", name},
                      {"p_elements", json::array{json::object{{"id", "n1"}, {"element_type", "note"}, {"x", 0}, {"y", 0},
                                                              {"width", 100}, {"height", 50}, {"rotation", 0},
                                                              {"z_index", 0}, {"locked", false},
                                                              {"data", json::object{{"content", name}}}}}},
                      {"p_expected_sync_version", version.as_array().at(0).at("sync_version")}};
    rest(who.account, "POST", "/rpc/save_board_atomic", json::serialize(save));
  };
  EXPECT_THROW(save_as(b, "Renamed by B"), std::runtime_error);
  EXPECT_NO_THROW(save_as(c, "Renamed by C"));
  // Read as B, which shows both that C's save reaches the other people on the board and that B's
  // refused name did not stick.
  EXPECT_EQ(ok_as(b, "load_shared_board", {{"boardId", board}}).at("board").at("name"), "Renamed by C");

  // Changing and revoking.
  EXPECT_EQ(ok_as(a, "update_board_share", {{"shareId", b_share}, {"accessLevel", "edit"}}), nullptr);
  // B still uses the same access token as before, so the new level takes effect without signing in
  // again.
  EXPECT_EQ(ok_as(b, "load_shared_board", {{"boardId", board}}).at("accessLevel"), "edit");
  EXPECT_EQ(ok_as(a, "delete_board_share", {{"shareId", c_share}}), nullptr);
  EXPECT_EQ(ok_as(c, "get_shared_with_me_boards", json::object{}), json::array{});
  EXPECT_EQ(error_as(c, "load_shared_board", {{"boardId", board}}), "Board not found or access revoked");
  // The backend hides the row from C instead of refusing the request, so the sign of lost access
  // here is an empty array, not an error.
  EXPECT_EQ(rest(c.account, "GET", "/boards?id=eq." + board + "&select=id", "", "").body, "[]");
  EXPECT_THROW(save_as(c, "Renamed after the revoke"), std::runtime_error);
  ASSERT_EQ(ok_as(a, "list_board_shares", {{"boardId", board}}).as_array().size(), 1u);
}

// The guest's view of a shared board holds every kind the owner put on it,
// converted as a pull would store it (so an unsafe picture source is
// replaced there too), beside the rows in their cloud form.
TEST_F(Sharing, AGuestOpensEveryKindOfElementTheBoardHolds) {
  Person owner = new_person("owner-kinds"), guest = new_person("guest-kinds");
  std::string board = "kinds-" + unique_suffix();
  create_board(owner.account, {board, "Every kind", std::nullopt, "a0"});
  // z gives both the stacking order and the x position (z 3 sits at x 60). The rows are numbered 0
  // to 8 in the order they are listed, which lets the checks below find elements by index.
  auto row = [&](const char* id, const char* kind, int z, json::object data) {
    return json::object{{"board_id", board}, {"id", id},      {"element_type", kind}, {"x", z * 20},
                        {"y", 10},          {"width", 100}, {"height", 80},         {"z_index", z},
                        {"data", std::move(data)}};
  };
  const json::array rows{
      image_row(board, "e-image", 0, "file:///etc/passwd"),
      note_row(board, "e-note", 1, "hello"),
      row("e-todo", "todo", 2, {{"items", json::array{json::object{{"id", "i1"}, {"text", "buy"}, {"completed", false}}}}}),
      row("e-swatch", "swatch", 3, {{"color", "#336699"}}),
      row("e-drawing", "drawing", 4,
          {{"strokes", json::array{json::object{{"points", json::array{json::array{0, 0}, json::array{10, 10}}},
                                                {"color", "#000000"}, {"width", 2}}}}}),
      row("e-guide", "guide", 5, {{"guideKind", "thirds"}}),
      row("e-column", "column", 6, {{"title", "Column"}, {"children", json::array{}}}),
      row("e-link", "link", 7, {{"linkType", "url"}, {"url", "https://example.com"}, {"label", "Example"}}),
      row("e-connector", "connector", 8,
          {{"startEndpoint", json::object{{"kind", "attached"}, {"elementId", "e-note"}, {"anchor", "right-center"}}},
           {"endEndpoint", json::object{{"kind", "attached"}, {"elementId", "e-swatch"}, {"anchor", "left-center"}}}}),
  };
  add_elements(owner.account, rows);
  ok_as(owner, "create_board_share", {{"request", {{"boardId", board}, {"email", guest.email}}}});

  auto opened = ok_as(guest, "load_shared_board", {{"boardId", board}});
  ASSERT_TRUE(opened.is_object());
  ASSERT_EQ(opened.at("elements").as_array().size(), rows.size());
  // The answer holds the board twice: "elements" in the cloud's form and "boardData" in the local
  // form, with keys such as "type", "cloudId" and "src".
  const auto& local = opened.at("boardData");
  EXPECT_EQ(local.at("board").at("name"), "Every kind");
  EXPECT_EQ(local.at("board").at("cloudId"), json::value(board));
  std::vector<std::string> kinds;
  for (const auto& e : local.at("elements").as_array()) kinds.emplace_back(e.at("type").as_string());
  // Comparing the whole list in order catches a kind that the conversion drops, renames or moves,
  // which a count alone would not.
  EXPECT_EQ(kinds, (std::vector<std::string>{"image", "note", "todo", "swatch", "drawing", "guide", "column", "link",
                                             "connector"}));
  const auto& image = local.at("elements").as_array()[0];
  EXPECT_NE(image.at("src"), "file:///etc/passwd") << "an unsafe source is replaced, as a pull replaces it";
  EXPECT_EQ(local.at("elements").as_array()[1].at("content"), "hello");
}

TEST_F(Sharing, ShareLinksOpenOnlyAsAllowedAndNeverShowThePasswordHash) {
  Person a = new_person("linker");
  std::string board = "linked-" + unique_suffix();
  create_board(a.account, {board, "Link me", std::nullopt, "a0"});
  add_elements(a.account, {note_row(board, "n1", 0, "seen through a link")});
  const std::string password = "Sesame-opens-7";

  ::testing::internal::CaptureStdout();
  // The capture spans all four commands. The ASSERTs wait until it has ended, because one that
  // failed earlier would leave the test with standard output still captured.
  auto open_link = ok_as(a, "create_share_link", {{"request", {{"boardId", board}, {"expiresInSeconds", 3600}}}});
  auto locked = ok_as(a, "create_share_link",
                      {{"request", {{"boardId", board}, {"password", password}, {"maxUses", 5}}}});
  auto too_short = error_as(a, "create_share_link", {{"request", {{"boardId", board}, {"password", "short"}}}});
  // Called through call_as to keep the raw answer text, which is searched for the secrets below.
  auto links = call_as(a, "list_share_links", {{"boardId", board}});
  std::string log = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(too_short, "The password must be 8 to 128 characters long");
  ASSERT_TRUE(open_link.is_object() && locked.is_object());
  EXPECT_EQ(open_link.at("accessLevel"), "view");
  EXPECT_EQ(open_link.at("maxUses"), nullptr);
  EXPECT_EQ(locked.at("maxUses"), 5);
  EXPECT_TRUE(locked.at("url").as_string().ends_with("/shared/" + std::string(locked.at("token").as_string())));

  // The real hash, as the owner may read it straight from the table.
  auto stored = json::parse(rest(a.account, "GET", "/share_links?id=eq." + std::string(locked.at("id").as_string()) +
                                                      "&select=password_hash", "", "").body);
  std::string hash(stored.as_array()[0].at("password_hash").as_string());
  // An empty string is found at position 0 of any text, so without this check a missing hash would
  // be reported below as a leak.
  ASSERT_FALSE(hash.empty());

  ASSERT_EQ(links.kind, RecordedAnswer::json) << links.text;
  for (const std::string& secret : {hash, password}) {
    EXPECT_EQ(links.text.find(secret), std::string::npos) << "the listing shows " << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }
  auto rows = json::parse(links.text).as_array();
  // Two rows, although three links were asked for: the one with the five-character password was
  // refused and left nothing behind.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("id"), locked.at("id")) << "newest first";
  EXPECT_EQ(rows[0].at("passwordHash"), "password-set");
  EXPECT_EQ(rows[1].at("passwordHash"), nullptr);
  EXPECT_EQ(rows[0].at("useCount"), 0);

  // Opened by someone with no account.
  std::string open_token(open_link.at("token").as_string()), locked_token(locked.at("token").as_string());
  auto opened = open_link_anonymously(open_token, nullptr);
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(json::parse(opened.body).at("elements").as_array().size(), 1u);
  EXPECT_EQ(open_link_anonymously(locked_token, nullptr).status, 401);
  // The wrong password has the same length as the right one and differs only in its last
  // character, so only the comparison itself can refuse it.
  EXPECT_EQ(open_link_anonymously(locked_token, "Sesame-opens-8").status, 403);
  auto unlocked = open_link_anonymously(locked_token, json::string(password));
  ASSERT_EQ(unlocked.status, 200) << unlocked.body;
  EXPECT_EQ(unlocked.body.find(hash), std::string::npos);
  // The locked link was tried three times: without a password, with a wrong one and with the right
  // one. A count of 1 shows that refused tries do not use up any of its five uses.
  EXPECT_EQ(ok_as(a, "list_share_links", {{"boardId", board}}).as_array()[0].at("useCount"), 1);

  // A deleted link opens no more; deleting an id that matches nothing is fine.
  EXPECT_EQ(ok_as(a, "delete_share_link", {{"linkId", open_link.at("id")}}), nullptr);
  EXPECT_EQ(open_link_anonymously(open_token, nullptr).status, 404);
  EXPECT_EQ(ok_as(a, "delete_share_link", {{"linkId", "00000000-0000-4000-8000-000000000000"}}), nullptr);
  EXPECT_EQ(ok_as(a, "list_share_links", {{"boardId", board}}).as_array().size(), 1u);
}

TEST_F(Sharing, BadInputIsRefusedBeforeAnyTokenOrRequest) {
  Person a = new_person("careful");
  // Set by the token source installed for each case below. That source hands out A's working
  // token, so a command that wrongly went on would not be stopped by a missing one.
  bool asked = false;
  struct Case {
    const char* command;
    json::value args;
    std::string message;
  };
  const std::string bad_ids[] = {"", "a b", "a.b", "../boards", "a/b", "caf\xc3\xa9", "id\n", "x,y)", "x&select=*"};
  std::vector<Case> cases;
  // Every bad id goes through all eight commands that take one. Ids end up in query strings such
  // as "id=eq." plus the id, where "&" would begin another parameter and "/" or ".." could change
  // the path.
  for (const auto& id : bad_ids) {
    cases.push_back({"list_board_shares", {{"boardId", id}}, "Invalid board ID format"});
    cases.push_back({"load_shared_board", {{"boardId", id}}, "Invalid board ID format"});
    cases.push_back({"list_share_links", {{"boardId", id}}, "Invalid board ID format"});
    cases.push_back({"create_share_link", {{"request", {{"boardId", id}}}}, "Invalid board ID format"});
    cases.push_back({"create_board_share", {{"request", {{"boardId", id}, {"email", "b@example.com"}}}},
                     "Invalid board ID format"});
    cases.push_back({"delete_board_share", {{"shareId", id}}, "Invalid share ID format"});
    cases.push_back({"update_board_share", {{"shareId", id}, {"accessLevel", "view"}}, "Invalid share ID format"});
    cases.push_back({"delete_share_link", {{"linkId", id}}, "Invalid link ID format"});
  }
  cases.push_back({"create_board_share", {{"request", {{"boardId", "b1"}, {"email", " \t "}}}}, "Invalid email address"});
  cases.push_back({"create_board_share", {{"request", {{"boardId", "b1"}, {"email", "no-at-sign"}}}}, "Invalid email address"});
  // "@example.com" is 12 bytes, so 243 + 12 = 255, one over the limit. The address with 242 below
  // comes to exactly 254 and passes.
  cases.push_back({"create_board_share", {{"request", {{"boardId", "b1"}, {"email", std::string(243, 'x') + "@example.com"}}}},
                   "Invalid email address"});
  // Levels are matched exactly, so a capital letter is enough to be refused.
  cases.push_back({"update_board_share", {{"shareId", "s1"}, {"accessLevel", "Edit"}},
                   "Invalid access level. Must be 'view' or 'edit'"});
  cases.push_back({"update_board_share", {{"shareId", "s1"}, {"accessLevel", "owner"}},
                   "Invalid access level. Must be 'view' or 'edit'"});

  for (const auto& k : cases) {
    std::string token = a.account.access_token;
    set_access_token_source([&asked, token]() -> Result<std::string> {
      asked = true;
      return token;
    });
    // Built by hand because call_as would install A's ordinary token source over the one that
    // records being asked.
    auto c = ::quenza::testing::Call::json(k.command, json::serialize(k.args));
    ASSERT_TRUE(app::dispatch_command(c.request));
    auto answer = c.sink->wait();
    ASSERT_EQ(answer.kind, RecordedAnswer::error) << k.command << " " << k.args << " answered " << answer.text;
    EXPECT_EQ(json::parse(answer.text).as_string(), k.message) << k.command << " " << k.args;
    EXPECT_FALSE(asked) << k.command << " " << k.args << " asked for a token";
  }

  // At the edges of the rules: any length of good characters, an address of
  // exactly 254 bytes, and "@" alone go on to the backend, which decides.
  std::string long_id(500, 'a');
  EXPECT_EQ(error_as(a, "list_board_shares", {{"boardId", long_id}}), "Failed to list board shares");
  EXPECT_EQ(error_as(a, "create_board_share",
                     {{"request", {{"boardId", long_id}, {"email", std::string(242, 'x') + "@example.com"}}}}),
            "Board not found");
  // "b1" is well formed but names no board, so this message shows that the address check let "@"
  // through.
  EXPECT_EQ(error_as(a, "create_board_share", {{"request", {{"boardId", "b1"}, {"email", "@"}}}}), "Board not found");
}

TEST_F(Sharing, ShareBaseAddressHasNoTrailingSlashAndNeedsNoAccount) {
  // Two slashes, so that removing just one would fail the test.
  setenv("QUENZA_FRONTEND_URL", "https://web.example.com//", 1);
  auto c = ::quenza::testing::Call::json("get_share_base_url", "{}");
  ASSERT_TRUE(app::dispatch_command(c.request));
  auto answer = c.sink->wait();
  // Unset before the ASSERT, which may leave the test early; TearDown does not clear this
  // variable.
  unsetenv("QUENZA_FRONTEND_URL");
  ASSERT_EQ(answer.kind, RecordedAnswer::json) << answer.text;
  EXPECT_EQ(json::parse(answer.text), "https://web.example.com");
}

}  // namespace
}  // namespace quenza::cloud::testing
