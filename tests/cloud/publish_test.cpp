// Publishing a board, its publication lists and state, its snapshots, and
// the cloud images made on this computer (publication renditions, back-filled
// thumbnails, the single-image upload), against the local backend: the page's
// commands through the dispatcher where they need no data folder, their
// tasks with a folder of the test's own where they do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <boost/json.hpp>

#include "app/register_handlers.h"
#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "cloud/client/board_upload.h"
#include "cloud/publication_renditions/publication_renditions.h"
#include "cloud/thumbnail_backfill/thumbnail_backfill.h"
#include "cloud/upload/image_upload.h"
#include "dispatch_fakes.h"
#include "images_fixtures.h"
#include "pull_support.h"
#include "runtime/runtime.h"

namespace quenza::cloud {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::quenza::testing::RecordedAnswer;
using testing::Account;
using testing::backend;
using testing::unique_suffix;

// The email is kept next to the account because make_team names the team's owner by email.
struct Signed {
  Account account;
  std::string email;
};

Signed sign_up(const std::string& who) {
  // The suffix keeps addresses apart when several tests sign up the same name on the shared
  // backend, so each caller gets an account with no boards or publications yet.
  std::string email = who + "-" + unique_suffix() + "@example.com";
  return {backend().sign_up(email), email};
}

std::string make_team(const Signed& owner) {
  // The team is made with the operator's rights and not with the owner's token. The procedure
  // answers with an object whose id is the team ID that the other helpers take.
  auto made = backend().as_operator(
      "POST", "/rpc/create_team",
      json::serialize(json::object{{"p_name", "Team of " + owner.email}, {"p_owner_email", owner.email}}));
  return std::string(json::parse(made.body).at("id").as_string());
}

// Makes n notes with IDs tag-0, tag-1 and so on, each 10 further right and one step higher than
// the last. The tag also becomes the content, so two saves with different tags differ in IDs and
// text, and a test can tell from an ID which save an element came from.
std::vector<CloudElement> notes(const Account& a, int n, const std::string& tag) {
  std::vector<CloudElement> out;
  for (int i = 0; i < n; ++i) {
    CloudElement e;
    e.id = tag + "-" + std::to_string(i);
    e.userId = a.user_id;
    e.elementType = "note";
    e.x = i * 10;
    e.width = 100;
    e.height = 50;
    e.zIndex = i;
    e.data = json::object{{"title", "Note"}, {"content", tag}};
    out.push_back(std::move(e));
  }
  return out;
}

// Saves the board's whole content as the sync does; the new version.
std::int32_t save_board(const Account& a, const std::string& id, std::int32_t version,
                        const std::vector<CloudElement>& elements) {
  model::CloudBoard b;
  b.id = id;
  b.name = "Board " + id;
  b.userId = a.user_id;
  // The version the caller last saw: 0 for a board not saved before, afterwards the value returned
  // by the previous save_board call.
  b.syncVersion = version;
  b.updatedAt = "2026-12-27T00:00:00+00:00";
  auto saved = upload_board_via_rpc(a.access_token, backend().client(), b, elements, false);
  // Throws because the function returns a value, and gtest's ASSERT macros work only in functions
  // returning void. The exception ends the test, so nothing goes on with a board that was not
  // stored.
  if (!saved) throw std::runtime_error("save failed: " + fmt_cloud_error(saved.error()));
  return saved->sync_version;
}

void add_to_team(const Account& a, const std::string& team, const std::string& board) {
  // Publishing is refused for a board without a team, so this has to come after save_board and
  // before publish_board. The account must be the one that owns the board.
  testing::call_function(a, "manage-team-boards",
                         json::object{{"action", "create_team_board"}, {"team_id", team}, {"board_id", board}});
}

RecordedAnswer call(const std::string& command, const json::object& args) {
  // An empty argument object is serialized as {}, so commands without arguments take the same path
  // as the others.
  auto c = ::quenza::testing::Call::json(command, json::serialize(args));
  EXPECT_TRUE(lib::dispatch_command(c.request));
  return c.sink->wait();
}

// A command's JSON answer, or a failed expectation naming its error.
json::value answer_of(const RecordedAnswer& a) {
  EXPECT_EQ(a.kind, RecordedAnswer::json) << a.text;
  // After a failed expectation the caller gets JSON null. Reading a member of it with at() throws,
  // which ends the test instead of letting it continue on a missing answer.
  if (a.kind != RecordedAnswer::json) return nullptr;
  return json::parse(a.text);
}

// The error text of a command that must fail (the answer is its JSON string).
std::string error_of(const RecordedAnswer& a) {
  EXPECT_EQ(a.kind, RecordedAnswer::error) << a.text;
  if (a.kind != RecordedAnswer::error) return {};
  auto v = json::parse(a.text);
  // A JSON string is unwrapped to its content; an error of another JSON kind is returned as its
  // raw text. Text that is not JSON makes the parse throw.
  return v.is_string() ? std::string(v.as_string()) : a.text;
}

// Takes the text from error_of, which here must be a JSON object. For
// {"error":"x","code":"RATE_LIMITED"} it gives RATE_LIMITED; without a code, or with one that is
// not a string, it gives an empty string. Plain text such as the signed-out message throws, so
// those errors are compared with error_of alone.
std::string code_of(const std::string& error_text) {
  auto v = json::parse(error_text);
  const auto* code = v.as_object().if_contains("code");
  return code && code->is_string() ? std::string(code->as_string()) : std::string();
}

// Reads rows with the account's own token, so a test sees what the backend stored as that user
// would, without going through the commands under test.
json::value rest_json(const Account& a, const std::string& path) {
  return json::parse(testing::rest(a, "GET", path, {}, {}).body);
}

// The upload helpers and the folder take image bytes as std::string, while the image fixtures
// produce images::Bytes.
std::string image_text(const images::Bytes& b) { return std::string(b.begin(), b.end()); }

std::pair<std::uint32_t, std::uint32_t> dimensions(const std::string& bytes) {
  auto dims = images::read_image_dimensions(images::as_bytes(bytes));
  EXPECT_TRUE(dims);
  // Unreadable bytes give 0 by 0, which matches no expected size, so the caller's comparison fails
  // too without touching a missing value.
  return dims ? dims.value() : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

// A test's own images folder and the access the image tasks get from it.
class ImagesFolder {
 public:
  // A unique name under the temporary directory keeps the folders of different tests, and of
  // parallel runs, apart.
  ImagesFolder() : dir_(fs::temp_directory_path() / ("quenza-publish-images-" + unique_suffix())) {
    fs::create_directories(dir_);
  }
  // Runs also when an ASSERT leaves the test early. Symbolic links in the folder are removed as
  // links; the files they point to stay.
  ~ImagesFolder() { fs::remove_all(dir_); }
  const fs::path& path() const { return dir_; }
  void put(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps the bytes unchanged on every platform. The temporary stream closes at the
    // end of the statement, so the file is complete before the next line reads it. An existing
    // file of that name is replaced.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  backfill::CloudImageAccess access(std::optional<std::string> token) const {
    // A copy of the path, so the callback below does not hold on to this object. The directory
    // itself still goes away with the ImagesFolder, so the access is of use only while that lives.
    auto dir = dir_;
    // Three callbacks: the token, a client for the local backend, and the images folder. Passing
    // std::nullopt for the token stands for a signed-out user and gives the same message the
    // commands give, so a task can be run in both states without touching the process-wide token
    // source.
    return backfill::CloudImageAccess(
        [token]() -> Result<std::string> {
          if (!token) return fail("Not authenticated. Please sign in.");
          return *token;
        },
        [] { return make_cloud_client(backend().url(), backend().key()); },
        [dir]() -> Result<fs::path> { return dir; });
  }

 private:
  fs::path dir_;
};

class Publishing : public ::testing::Test {
 protected:
  // Each test gets a fresh account that is already signed in. The environment and the token source
  // serve the commands run through the dispatcher; the image tasks get their client and token from
  // the access object passed to them.
  void SetUp() override {
    owner_ = sign_up("publisher");
    setenv("QUENZA_SUPABASE_URL", backend().url().c_str(), 1);
    setenv("QUENZA_SUPABASE_ANON_KEY", backend().key().c_str(), 1);
    sign_in(owner_.account);
  }
  void TearDown() override {
    // The backend object is shared by the tests, so a fault left in place would break the requests
    // of the next one, starting with its sign-up.
    backend().set_faults({});
    set_access_token_source({});
    unsetenv("QUENZA_SUPABASE_URL");
    unsetenv("QUENZA_SUPABASE_ANON_KEY");
  }
  void sign_in(const Account& a) {
    // The token is copied into the source, so it stays valid after the account passed in is gone.
    // Calling this again replaces the user, which is how a test switches between two accounts.
    std::string token = a.access_token;
    set_access_token_source([token]() -> Result<std::string> { return token; });
  }
  Signed owner_;
};

TEST_F(Publishing, ABoardIsPublishedRenamedRegeneratedAfterEditsAndUnpublished) {
  const Account& me = owner_.account;
  std::string team = make_team(owner_);
  std::string board = "pub-board-" + unique_suffix();
  // The returned version is kept because the later edit of this board has to be saved on top of
  // it.
  std::int32_t version = save_board(me, board, 0, notes(me, 3, "first"));
  std::string slug = "board-" + unique_suffix();

  // Only team boards are published; the refusal is the service's own.
  EXPECT_EQ(code_of(error_of(call("publish_board", {{"boardId", board}, {"slug", slug}}))), "PUBLISH_BOARD_HAS_NO_TEAM");
  add_to_team(me, team, board);

  // Compared as a whole object, so an added or missing field fails as well as a wrong value.
  auto published = answer_of(call("publish_board", {{"boardId", board}, {"slug", slug}}));
  EXPECT_EQ(published, json::parse(R"({"slug":")" + slug + R"(","status":"published","oldAddressStillLive":false})"));

  auto state = answer_of(call("get_board_publish_state", {{"boardId", board}}));
  EXPECT_EQ(state.at("slug"), json::value(slug));
  EXPECT_EQ(state.at("status"), json::value("published"));
  EXPECT_EQ(state.at("teamId"), json::value(team));
  EXPECT_EQ(state.at("isTeamAdmin"), json::value(true));
  EXPECT_TRUE(state.at("publishedAt").is_string());

  auto mine = answer_of(call("list_my_publications", {}));
  ASSERT_TRUE(mine.is_array());
  // ASSERT and not EXPECT, as the next line indexes the array. Exactly one row is expected because
  // the account is new and has published a single board.
  ASSERT_EQ(mine.as_array().size(), 1u) << mine;
  const auto& row = mine.as_array()[0].as_object();
  EXPECT_EQ(row.at("boardId"), json::value(board));
  EXPECT_EQ(row.at("slug"), json::value(slug));
  EXPECT_EQ(row.at("teamId"), json::value(team));
  // Pins the number of fields in a row, so a field added or dropped anywhere on the way to the
  // page is noticed here even though only three are compared by value.
  EXPECT_EQ(row.size(), 10u);
  auto teams = answer_of(call("list_team_publications", {{"teamId", team}}));
  ASSERT_EQ(teams.as_array().size(), 1u) << teams;
  EXPECT_EQ(teams.as_array()[0].at("boardId"), json::value(board));

  // Nothing changed: nothing to regenerate. After an edit there is, once.
  EXPECT_EQ(answer_of(call("regenerate_published_board", {{"boardId", board}})).at("unchanged"), json::value(true));
  // The edit replaces the three notes with five others, so the content differs from the published
  // copy. The first regeneration then reports unchanged as false, and the second, with no save in
  // between, reports true again.
  version = save_board(me, board, version, notes(me, 5, "second"));
  auto regenerated = answer_of(call("regenerate_published_board", {{"boardId", board}}));
  EXPECT_EQ(regenerated, json::parse(R"({"slug":")" + slug + R"(","status":"published","unchanged":false})"));
  EXPECT_EQ(answer_of(call("regenerate_published_board", {{"boardId", board}})).at("unchanged"), json::value(true));

  // A new address; the old one is retired, the new one taken.
  std::string renamed = slug + "-new";
  EXPECT_EQ(answer_of(call("rename_published_board", {{"boardId", board}, {"slug", renamed}})).at("slug"),
            json::value(renamed));
  {
    // A second user is needed because the two slug refusals concern addresses held by someone
    // else. Their board gets a team first; otherwise the missing team could be refused instead of
    // the slug.
    Signed other = sign_up("rival");
    std::string other_team = make_team(other);
    std::string other_board = "rival-board-" + unique_suffix();
    save_board(other.account, other_board, 0, notes(other.account, 1, "rival"));
    add_to_team(other.account, other_team, other_board);
    sign_in(other.account);
    // At this point the first board is live at renamed and has left slug, so the same command must
    // give two different codes: taken for the current address, retired for the former one. This
    // relies on the rename having been done just before.
    EXPECT_EQ(code_of(error_of(call("publish_board", {{"boardId", other_board}, {"slug", renamed}}))),
              "PUBLISH_SLUG_TAKEN");
    EXPECT_EQ(code_of(error_of(call("publish_board", {{"boardId", other_board}, {"slug", slug}}))),
              "PUBLISH_SLUG_RETIRED");
    // Someone else's board is hidden from them: the page hides the panel.
    auto hidden = json::parse(error_of(call("get_board_publish_state", {{"boardId", board}})));
    EXPECT_EQ(hidden.at("code"), json::value("BOARD_NOT_FOUND")) << hidden;
    EXPECT_EQ(hidden.at("sqlstate"), json::value("P0002")) << hidden;
    // Back to the owner. Without this the unpublishing below would be tried with the rival's
    // token, for a board that is hidden from them.
    sign_in(me);
  }

  EXPECT_EQ(call("unpublish_board", {{"boardId", board}}).text, "null");
  auto after = answer_of(call("get_board_publish_state", {{"boardId", board}}));
  EXPECT_EQ(after.at("status"), json::value("unpublished"));
  // The board still has its publication, only not a live one, so the code differs from the one
  // below for a board that was never published.
  EXPECT_EQ(code_of(error_of(call("regenerate_published_board", {{"boardId", board}}))), "PUBLICATION_NOT_LIVE");

  std::string never = "never-published-" + unique_suffix();
  save_board(me, never, 0, notes(me, 1, "never"));
  EXPECT_EQ(code_of(error_of(call("regenerate_published_board", {{"boardId", never}}))), "PUBLICATION_NOT_FOUND");
  auto unpublished_state = answer_of(call("get_board_publish_state", {{"boardId", never}}));
  // Asking for the state of a board that was never published is not an error: the answer is an
  // object whose slug is null.
  EXPECT_TRUE(unpublished_state.at("slug").is_null()) << unpublished_state;
}

TEST_F(Publishing, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // Every request would fail: nothing may reach the backend.
  backend().set_faults(json::array{json::object{{"path", "^/(rest|functions)/"}, {"action", "status"}, {"status", 599}}});
  bool asked = false;
  // This source records whether it was called. Together with the fault above it shows that the
  // arguments are checked before the token is asked for and before a request goes out.
  set_access_token_source([&]() -> Result<std::string> {
    asked = true;
    return owner_.account.access_token;
  });
  struct Case {
    std::string command;
    json::object args;
    std::string error;
  };
  // The slug refusal is a JSON object with an error field, while the refusals of IDs in the cases
  // below are plain text. Both forms are compared exactly.
  const std::string slug_rule =
      R"({"error":"slug must be 3-63 characters of lowercase letters, digits and hyphens, not starting or ending with a hyphen"})";
  // In the first case the board ID and the slug are both wrong and the ID's error is expected, so
  // the ID is checked first. The slug "ab" has 2 characters where 3 are needed, and the IDs of 101
  // characters are one over the limit. "-_-" has a valid length but no letter or digit.
  const Case cases[] = {
      {"publish_board", {{"boardId", "bad id"}, {"slug", "Bad_Slug"}}, "Invalid board ID format"},
      {"publish_board", {{"boardId", "b1"}, {"slug", "ab"}}, slug_rule},
      {"rename_published_board", {{"boardId", "b1"}, {"slug", "-abc"}}, slug_rule},
      {"unpublish_board", {{"boardId", ""}}, "board ID cannot be empty"},
      {"list_team_publications", {{"teamId", "t/1"}}, "Invalid team ID format"},
      {"get_board_publish_state", {{"boardId", std::string(101, 'a')}}, "board ID exceeds maximum length of 100 characters"},
      {"get_board_snapshot", {{"snapshotId", std::string(101, 's')}}, "snapshot ID exceeds maximum length of 100 characters"},
      {"get_board_snapshot", {{"snapshotId", "-_-"}}, "snapshot ID must contain at least one alphanumeric character"},
      {"list_board_snapshots", {{"boardId", ""}}, "board ID cannot be empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.command;
  EXPECT_FALSE(asked);

  // Signed out: the session's own message, as plain text.
  set_access_token_source({});
  for (std::string command : {"regenerate_published_board", "list_board_snapshots", "get_board_publish_state"})
    EXPECT_EQ(error_of(call(command, {{"boardId", "b1"}})), "Not authenticated. Please sign in.") << command;
  EXPECT_EQ(error_of(call("list_my_publications", {})), "Not authenticated. Please sign in.");
}

TEST_F(Publishing, TheServicesRefusalsReachThePageByteForByte) {
  // Each code comes with the HTTP status the faked service sends along with it. The page must get
  // the body whatever the status is.
  const std::pair<const char*, int> codes[] = {
      {"PUBLISH_SLUG_INVALID", 400},   {"PUBLISH_SLUG_RESERVED", 409},        {"PUBLISH_SLUG_TAKEN", 409},
      {"PUBLISH_SLUG_RETIRED", 409},   {"PUBLICATION_SUSPENDED", 403},        {"PUBLISH_BOARD_HAS_NO_TEAM", 409},
      {"PUBLICATION_NOT_FOUND", 404},  {"PUBLISH_IN_PROGRESS", 409},          {"PUBLICATION_SLUG_CHANGED", 409},
      {"PUBLICATION_PATH_INVALID", 400}, {"PUBLICATION_NOT_LIVE", 409},        {"PUBLICATION_TOO_LARGE", 413},
      {"PUBLICATION_IMAGE_UNAVAILABLE", 424}, {"POINTER_STILL_LIVE", 409},     {"BOARD_NOT_FOUND", 404},
      {"RATE_LIMITED", 429},
  };
  const std::pair<const char*, json::object> commands[] = {
      {"publish_board", {{"boardId", "b1"}, {"slug", "abc"}}},
      {"rename_published_board", {{"boardId", "b1"}, {"slug", "abc"}}},
      {"regenerate_published_board", {{"boardId", "b1"}}},
      {"unpublish_board", {{"boardId", "b1"}}},
  };
  int k = 0;
  for (const auto& [code, status] : codes) {
    // Each code through another of the four commands, with text that needs escaping.
    const auto& [command, args] = commands[k++ % 4];
    // The message contains quotation marks and a two-byte UTF-8 character. A body that was cut,
    // escaped twice or re-encoded on the way would no longer equal this string, which is also what
    // the fault sends.
    std::string body = json::serialize(json::object{{"error", std::string("Refused: \"") + code + "\" \xc3\xa9"}, {"code", code}});
    backend().set_faults(json::array{json::object{{"path", "^/functions/v1/publish-board$"}, {"action", "status"},
                                                  {"status", status}, {"body", body}}});
    EXPECT_EQ(error_of(call(command, args)), body) << code;
  }

  struct Fallback {
    const char* command;
    json::object args;
    int status;
    std::string body;
    std::string expected;  // the whole error, or its start when it ends in "*"
  };
  // The first four bodies carry no usable refusal: HTML, an object without an error, an array and
  // nothing at all. Each command then answers with its own fixed sentence. The last two have
  // status 200 but lack what the command needs, so the error is about reading the response and not
  // about the action.
  const Fallback fallbacks[] = {
      {"publish_board", {{"boardId", "b1"}, {"slug", "abc"}}, 500, "<html>Bad gateway</html>",
       R"({"error":"Could not publish this board"})"},
      {"rename_published_board", {{"boardId", "b1"}, {"slug", "abc"}}, 400, "{}",
       R"({"error":"Could not change this board's address"})"},
      {"regenerate_published_board", {{"boardId", "b1"}}, 502, "[1,2]",
       R"({"error":"Could not update this board's published copy"})"},
      {"unpublish_board", {{"boardId", "b1"}}, 503, "", R"({"error":"Could not unpublish this board"})"},
      {"publish_board", {{"boardId", "b1"}, {"slug", "abc"}}, 200, R"({"status":"published"})",
       R"({"error":"Could not read the response: missing field `slug`*)"},
      {"regenerate_published_board", {{"boardId", "b1"}}, 200, "", R"({"error":"Could not read the response: *)"},
  };
  for (const auto& f : fallbacks) {
    backend().set_faults(json::array{json::object{{"path", "^/functions/v1/publish-board$"}, {"action", "status"},
                                                  {"status", f.status}, {"body", f.body}}});
    std::string text = error_of(call(f.command, f.args));
    // For an expected text ending in "*" the star is cut off and the rest must be the start of the
    // error; rfind with position 0 matches only at the beginning. The tail is left open because it
    // holds the parser's own wording.
    if (f.expected.ends_with("*"))
      EXPECT_EQ(text.rfind(f.expected.substr(0, f.expected.size() - 1), 0), 0u) << text;
    else
      EXPECT_EQ(text, f.expected) << f.command;
  }
  // Any 2xx unpublishes, whatever it says.
  backend().set_faults(json::array{json::object{{"path", "^/functions/v1/publish-board$"}, {"action", "status"},
                                                {"status", 202}, {"body", "ok then"}}});
  EXPECT_EQ(call("unpublish_board", {{"boardId", "b1"}}).text, "null");
  // No answer at all.
  backend().set_faults(json::array{json::object{{"path", "^/functions/v1/publish-board$"}, {"action", "reset"}}});
  auto lost = json::parse(error_of(call("publish_board", {{"boardId", "b1"}, {"slug", "abc"}})));
  // A reset connection leaves no status or body to pass on, so the command makes its own error.
  // Only the prefix is compared, as what follows depends on how the connection failed.
  EXPECT_EQ(std::string(lost.at("error").as_string()).rfind("Network error: ", 0), 0u) << lost;

  // The procedures' refusals and unreadable answers.
  struct RpcCase {
    const char* command;
    json::object args;
    const char* path;
    int status;
    std::string body;
    std::string expected;
  };
  // The first case shows how a procedure's refusal is turned round: hint becomes error, message
  // becomes code, and the database's code becomes sqlstate. A body that is not JSON gives the
  // command's own sentence, and an empty array is an error for the state because one row is
  // expected.
  const RpcCase rpc_cases[] = {
      {"list_my_publications", {}, "^/rest/v1/rpc/list_my_publications$", 400,
       R"({"message":"TEAM_REQUIRED","hint":"Join a team first","code":"42501"})",
       R"({"error":"Join a team first","code":"TEAM_REQUIRED","sqlstate":"42501"})"},
      {"list_team_publications", {{"teamId", "t1"}}, "^/rest/v1/rpc/list_team_publications$", 401, "nope",
       R"({"error":"Could not list the team's published boards"})"},
      {"get_board_publish_state", {{"boardId", "b1"}}, "^/rest/v1/rpc/board_publish_state$", 200, "[]",
       R"({"error":"board_publish_state returned no row"})"},
  };
  for (const auto& c : rpc_cases) {
    backend().set_faults(json::array{json::object{{"path", c.path}, {"action", "status"}, {"status", c.status},
                                                  {"body", c.body}}});
    EXPECT_EQ(error_of(call(c.command, c.args)), c.expected) << c.command;
  }
  backend().set_faults(json::array{json::object{{"path", "^/rest/v1/rpc/list_my_publications$"}, {"action", "status"},
                                                {"status", 200}, {"body", "null"}}});
  // A null body with status 200 must be reported as unreadable and not taken for an empty list of
  // publications.
  auto unreadable = json::parse(error_of(call("list_my_publications", {})));
  EXPECT_EQ(std::string(unreadable.at("error").as_string()).rfind("Could not read your published boards: ", 0), 0u)
      << unreadable;
}

TEST_F(Publishing, ABoardSavedThreeTimesHasItsEarlierVersions) {
  const Account& me = owner_.account;
  std::string board = "snap-board-" + unique_suffix();
  // The saves hold 2, 3 and 4 notes under different tags, so both the element count and the IDs
  // tell which save a snapshot shows.
  std::int32_t version = save_board(me, board, 0, notes(me, 2, "first"));
  version = save_board(me, board, version, notes(me, 3, "second"));
  // The backend keeps one snapshot a day: make the one it kept yesterday's.
  backend().as_operator("PATCH", "/board_snapshots?board_id=eq." + board,
                        json::serialize(json::object{{"created_at", "2026-01-01T00:00:00+00:00"}}), "return=minimal");
  // This save replaces the second content, which is then kept as a snapshot of its own because the
  // existing one now has an old date. Without the change of date there would not be the two rows
  // expected below.
  save_board(me, board, version, notes(me, 4, "third"));

  auto listed = answer_of(call("list_board_snapshots", {{"boardId", board}}));
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.as_array().size(), 2u) << listed;
  // Newest first: the board as it was before the third save, then before the second.
  const auto& newest = listed.as_array()[0].as_object();
  EXPECT_EQ(newest.at("boardId"), json::value(board));
  EXPECT_EQ(newest.at("elementCount"), json::value(3));
  EXPECT_EQ(listed.as_array()[1].at("elementCount"), json::value(2));
  for (const char* key : {"id", "createdAt", "expiresAt", "contentHash"}) EXPECT_TRUE(newest.at(key).is_string()) << key;
  // The two snapshots hold different notes, so equal hashes would mean that the hash does not
  // follow the content.
  EXPECT_NE(newest.at("contentHash"), listed.as_array()[1].at("contentHash"));

  // The ID comes from the list, so this also checks that the list's IDs are the ones the
  // single-snapshot command takes.
  auto snapshot = answer_of(call("get_board_snapshot", {{"snapshotId", newest.at("id")}}));
  EXPECT_EQ(snapshot.at("id"), newest.at("id"));
  EXPECT_EQ(snapshot.at("boardId"), json::value(board));
  const auto& elements = snapshot.at("payload").at("elements").as_array();
  ASSERT_EQ(elements.size(), 3u);
  for (const auto& e : elements)
    EXPECT_EQ(std::string(e.at("id").as_string()).rfind("second-", 0), 0u) << e;

  // An unknown snapshot gives null and an unknown board an empty list; neither is an error.
  EXPECT_EQ(call("get_board_snapshot", {{"snapshotId", "no-such-snapshot"}}).text, "null");
  EXPECT_EQ(answer_of(call("list_board_snapshots", {{"boardId", "no-such-board"}})), json::array());
}

// Two pictures of a board: a wide one only in the cloud, and one whose local
// copy (a different picture of the same name) is what gets used.
struct RenditionBoard {
  std::string board;
  std::string wide_path, local_path;
};

RenditionBoard board_with_pictures(const Account& me, const ImagesFolder& folder) {
  RenditionBoard r;
  r.board = "pictures-" + unique_suffix();
  // The board has to exist before pictures are uploaded for it, so it is saved with a single note
  // first.
  save_board(me, r.board, 0, notes(me, 1, "pictures"));
  r.wide_path = testing::upload_picture(me, r.board, "wide.png", image_text(images::testing::png_of(3000, 1000)));
  std::string jpeg = image_text(images::testing::jpeg_of(1600, 1200));
  // Uploaded with the product's own function, which returns the storage path; the name of the
  // local copy is derived from that path.
  auto stored = upload_image_to_storage(backend().client(), me.access_token,
                                        ImageUpload{r.board, jpeg, "photo.jpg", "image/jpeg", 1600, 1200});
  if (!stored) throw std::runtime_error("upload failed: " + fmt_cloud_error(stored.error()));
  r.local_path = *stored;
  // The local copy is named after the last part of the storage path: "u/b/x.jpg" would give
  // "x.jpg". It is a PNG of 900 by 700 where the cloud has a JPEG of 1600 by 1200, so the size of
  // the renditions later shows which of the two was used.
  folder.put(r.local_path.substr(r.local_path.rfind('/') + 1), image_text(images::testing::png_of(900, 700)));
  return r;
}

TEST_F(Publishing, EveryPictureGetsBothRenditionsWithinTheirLimits) {
  const Account& me = owner_.account;
  ImagesFolder folder;
  RenditionBoard b = board_with_pictures(me, folder);

  // Without a sign-in the task succeeds and counts nothing. It runs before the signed-in call,
  // while both pictures still lack renditions, so the zeros cannot mean that the work was already
  // done.
  auto signed_out = runtime::block_on(renditions::prepare_publication_renditions(b.board, folder.access(std::nullopt)));
  ASSERT_TRUE(signed_out) << signed_out.message();
  EXPECT_EQ(renditions::to_json(*signed_out), R"({"considered":0,"prepared":0,"failed":0})");

  auto counts = runtime::block_on(renditions::prepare_publication_renditions(b.board, folder.access(me.access_token)));
  ASSERT_TRUE(counts) << counts.message();
  EXPECT_EQ(renditions::to_json(*counts), R"({"considered":2,"prepared":2,"failed":0})");

  auto rows = rest_json(me, "/images?board_id=eq." + b.board +
                                "&select=storage_path,publication_medium_path,publication_large_path&order=storage_path");
  ASSERT_EQ(rows.as_array().size(), 2u) << rows;
  // Sizes are medium, then large. The wide picture is scaled by width: 1000 * 1024 / 3000 = 341.3
  // gives 341, and 1000 * 2048 / 3000 = 682.7 gives 683. The local copy is smaller than both
  // limits and is not enlarged, so it keeps 900 by 700 twice.
  std::map<std::string, std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>>
      expected = {{b.wide_path, {{1024, 341}, {2048, 683}}}, {b.local_path, {{900, 700}, {900, 700}}}};
  for (const auto& row : rows.as_array()) {
    std::string path(row.at("storage_path").as_string());
    SCOPED_TRACE(path);
    auto medium = download_storage_image(backend().client(), me.access_token,
                                         std::string(row.at("publication_medium_path").as_string()));
    auto large = download_storage_image(backend().client(), me.access_token,
                                        std::string(row.at("publication_large_path").as_string()));
    ASSERT_TRUE(medium && large);
    EXPECT_EQ(images::guess_image_format(images::as_bytes(*medium)), images::ImageFormat::WebP);
    // The map is looked up by storage path, so the order of the rows does not matter. A path that
    // is not in it would give zero sizes and fail the comparison.
    EXPECT_EQ(dimensions(*medium), expected[path].first);
    EXPECT_EQ(dimensions(*large), expected[path].second);
    EXPECT_LE(medium->size(), renditions::kMedium.byte_cap);
    EXPECT_LE(large->size(), renditions::kLarge.byte_cap);
  }

  // Done once: nothing is left to prepare.
  auto again = runtime::block_on(renditions::prepare_publication_renditions(b.board, folder.access(me.access_token)));
  ASSERT_TRUE(again);
  // Pictures that have both renditions are not even counted as considered, unlike a run that looks
  // at them and skips them.
  EXPECT_EQ(renditions::to_json(*again), R"({"considered":0,"prepared":0,"failed":0})");

  auto bad = runtime::block_on(renditions::prepare_publication_renditions("bad id", folder.access(me.access_token)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), "could not list the board's images: Unknown error: Invalid board ID format");
}

TEST_F(Publishing, PicturesWithoutACloudThumbnailGetOne) {
  const Account& me = owner_.account;
  ImagesFolder folder;
  std::string board = "thumbs-" + unique_suffix();
  save_board(me, board, 0, notes(me, 1, "thumbs"));
  std::string wide = testing::upload_picture(me, board, "wide.png", image_text(images::testing::png_of(1000, 500)));
  std::string small = testing::upload_picture(me, board, "small.png", image_text(images::testing::png_of(300, 200)));
  // The list mixes a wide picture, an SVG, a small picture and the wide one again under another
  // element ID, to show what happens to a type that gets no thumbnail and to a repeated source.
  std::vector<lib::ThumbnailCandidate> candidates = {
      {"e-wide", wide}, {"e-svg", "u/" + board + "/drawing.svg"}, {"e-small", small}, {"e-again", wide}};

  // The file endings are tried in upper case too, and one source is an absolute path. The answer
  // is an empty list and not an error, as it is for the full list without a sign-in.
  auto none = runtime::block_on(backfill::backfill_cloud_thumbnails(board, {{"e-svg", "u/b/x.SVG"}, {"e-abs", "/a/b.png"}},
                                                                    folder.access(std::nullopt)));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto signed_out = runtime::block_on(backfill::backfill_cloud_thumbnails(board, candidates, folder.access(std::nullopt)));
  ASSERT_TRUE(signed_out);
  EXPECT_TRUE(signed_out->empty());

  auto answer = runtime::block_on(backfill::backfill_cloud_thumbnails(board, candidates, folder.access(me.access_token)));
  ASSERT_TRUE(answer) << answer.message();
  // Three of the four candidates are answered, in the order given and without the SVG. The
  // repeated source keeps an entry of its own, so every element that shows the picture learns its
  // thumbnail.
  ASSERT_EQ(answer->size(), 3u) << backfill::to_json(*answer);
  EXPECT_EQ((*answer)[0].id, "e-wide");
  EXPECT_EQ((*answer)[1].id, "e-small");
  EXPECT_EQ((*answer)[2].id, "e-again");
  // 1000 by 500 is scaled to a width of 384, which gives a height of 500 * 384 / 1000 = 192. The
  // 300 by 200 picture is narrower than that and keeps its size.
  std::pair<std::uint32_t, std::uint32_t> sizes[] = {{384, 192}, {300, 200}, {384, 192}};
  for (std::size_t i = 0; i < answer->size(); ++i) {
    // thumbnailSrc is a storage path, so the same download function that reads the pictures can
    // read it.
    auto thumb = download_storage_image(backend().client(), me.access_token, (*answer)[i].thumbnailSrc);
    ASSERT_TRUE(thumb) << fmt_cloud_error(thumb.error());
    EXPECT_EQ(images::guess_image_format(images::as_bytes(*thumb)), images::ImageFormat::WebP);
    EXPECT_EQ(dimensions(*thumb), sizes[i]);
  }
  // The store keeps them on the image rows.
  auto rows = rest_json(me, "/images?board_id=eq." + board + "&select=storage_path,thumbnail_path&order=storage_path");
  for (const auto& row : rows.as_array()) EXPECT_TRUE(row.at("thumbnail_path").is_string()) << row;

  // A bad board id fails every candidate, and only them.
  auto refused = runtime::block_on(backfill::backfill_cloud_thumbnails("bad id", candidates, folder.access(me.access_token)));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->empty());
}

TEST_F(Publishing, OneImageOfTheImagesFolderIsUploadedAndReadBack) {
  const Account& me = owner_.account;
  ImagesFolder folder;
  std::string board = "upload-" + unique_suffix();
  save_board(me, board, 0, notes(me, 1, "upload"));
  std::string png = image_text(images::testing::png_of(64, 48));
  folder.put("pic.PNG", png);
  folder.put("my pic.png", png);
  folder.put("empty.png", "");
  // The file lies next to the images folder and not in it, so it can be reached by its own path,
  // through ".." and through the link made below. It is a valid PNG, so only its location can be
  // the reason for a refusal.
  fs::path outside = folder.path().parent_path() / ("quenza-outside-" + unique_suffix() + ".png");
  std::ofstream(outside, std::ios::binary) << png;
  fs::create_symlink(outside, folder.path() / "link.png");
  // Builds a new access for each upload. The token and folder are copied into the callbacks, so
  // they do not refer to locals that are gone when the lambda returns.
  auto access = [&] {
    std::string token = me.access_token;
    fs::path dir = folder.path();
    return upload::UploadAccess([dir]() -> Result<fs::path> { return dir; },
                                [token]() -> Result<std::string> { return token; },
                                [] { return make_cloud_client(backend().url(), backend().key()); });
  };
  auto upload = [&](std::string path, std::string board_id) {
    return runtime::block_on(upload::upload_image_to_cloud(std::move(path), std::move(board_id), access()));
  };

  auto stored = upload((folder.path() / "pic.PNG").string(), board);
  ASSERT_TRUE(stored) << stored.message();
  EXPECT_EQ(stored->sizeBytes, png.size());
  // The upper-case extension of pic.PNG must still give the PNG type.
  EXPECT_EQ(stored->mimeType, "image/png");
  auto back = download_storage_image(backend().client(), me.access_token, stored->cloudUrl);
  ASSERT_TRUE(back) << fmt_cloud_error(back.error());
  // Compared with EXPECT_TRUE so that a mismatch does not print the binary content of both images.
  EXPECT_TRUE(*back == png);
  auto answer = json::parse(upload::to_json(*stored));
  EXPECT_EQ(answer.at("success"), json::value(true));
  EXPECT_EQ(answer.at("cloudUrl"), json::value(stored->cloudUrl));

  const std::string outside_text = "Image path is outside the allowed directory";
  struct Case {
    std::string path, board, error;
  };
  // The first four paths lead out of the folder: directly, through "..", through a symbolic link,
  // and as a network path. The string with the NUL is given its length of 8, as it would otherwise
  // end after "pic". The two bad board IDs get differently worded errors: only the overlong one
  // has the "Unknown error:" prefix.
  const Case cases[] = {
      {outside.string(), board, outside_text},
      {(folder.path() / ".." / outside.filename()).string(), board, outside_text},
      {(folder.path() / "link.png").string(), board, outside_text},
      {"//server/share/pic.png", board, outside_text},
      {std::string("pic\0.png", 8), board, "Invalid image path"},
      {(folder.path() / "pic.PNG").string(), "bad id", "Invalid board ID format"},
      {(folder.path() / "empty.png").string(), board, "Image file is empty"},
      {(folder.path() / "my pic.png").string(), board,
       "Unknown error: Invalid filename format: only alphanumeric characters, dots, hyphens, and underscores are allowed"},
      {(folder.path() / "pic.PNG").string(), std::string(101, 'b'),
       "Unknown error: board ID exceeds maximum length of 100 characters"},
  };
  for (const auto& c : cases) {
    auto refused = upload(c.path, c.board);
    // ASSERT, because an error message can be read only from a failed result.
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.message(), c.error) << c.path;
  }
  // Lies outside the images folder, so the folder's destructor does not remove it.
  fs::remove(outside);
}

TEST_F(Publishing, NoSignedUrlQueryReachesTheLogOrTheError) {
  const Account& me = owner_.account;
  ImagesFolder folder;
  std::string board = "signed-" + unique_suffix();
  save_board(me, board, 0, notes(me, 1, "signed"));
  std::string path = testing::upload_picture(me, board, "pic.png", image_text(images::testing::png_of(500, 400)));
  std::string secret = "SeEkWsTtQjApDfE8631446349vxetgj";
  // Imitates a store's error page that repeats the request. The marker stands in it three times,
  // as the signature, in the address and as the credential, so removing only the query of the
  // address would not be enough.
  std::string quoting = "<Error><Code>SignatureDoesNotMatch</Code><SignatureProvided>" + secret +
                        "</SignatureProvided><Url>https://s3.wasabisys.com/bucket/k.png?X-Amz-Signature=" + secret +
                        "&amp;X-Amz-Credential=" + secret + "</Url></Error>";
  std::string local_png = image_text(images::testing::png_of(64, 48));
  folder.put("upload.png", local_png);

  // The three helpers run one task each and return the error text it gives its caller. This one
  // returns an empty string because a failed thumbnail only leaves the answer empty; what happened
  // can then be seen only in the log.
  auto backfill_error = [&] {
    auto answer = runtime::block_on(backfill::backfill_cloud_thumbnails(board, {{"e", path}}, folder.access(me.access_token)));
    EXPECT_TRUE(answer && answer->empty());
    return std::string();
  };
  auto renditions_error = [&] {
    auto counts = runtime::block_on(renditions::prepare_publication_renditions(board, folder.access(me.access_token)));
    // The board has one picture, so the fault must show as exactly one failure in the counts,
    // while the task itself still succeeds.
    EXPECT_TRUE(counts && counts->failed == 1) << (counts ? renditions::to_json(*counts) : counts.message());
    return std::string();
  };
  auto upload_error = [&] {
    std::string token = me.access_token;
    fs::path dir = folder.path();
    upload::UploadAccess access([dir]() -> Result<fs::path> { return dir; },
                                [token]() -> Result<std::string> { return token; },
                                [] { return make_cloud_client(backend().url(), backend().key()); });
    auto stored = runtime::block_on(upload::upload_image_to_cloud((dir / "upload.png").string(), board, access));
    EXPECT_FALSE(stored);
    // An unexpected success gives an empty string, so the loop below can go on after the failed
    // expectation.
    return stored ? std::string() : stored.message();
  };
  struct Case {
    const char* name;
    json::object fault;
    std::function<std::string()> run;
  };
  // The faults are limited by path and method, so the other requests of a task still work and it
  // gets as far as the step in question. In the fourth case the store is not at fault: the
  // function that signs addresses answers with one on another host, which must be turned down
  // without being quoted.
  const Case cases[] = {
      {"the store refuses a download, quoting the signed request",
       {{"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 403}, {"body", quoting}},
       backfill_error},
      {"the same for a rendition's source",
       {{"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 403}, {"body", quoting}},
       renditions_error},
      {"the download's connection is reset",
       {{"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "reset"}}, backfill_error},
      {"the signed address is not the store's",
       {{"path", "^/functions/v1/get-signed-url$"}, {"action", "status"}, {"status", 200},
        {"body", json::serialize(json::object{{"url", "https://elsewhere.example.com/k.png?X-Amz-Signature=" + secret}})}},
       backfill_error},
      {"the store refuses an upload, quoting the signed request",
       {{"path", "^/storage-s3/"}, {"method", "PUT"}, {"action", "status"}, {"status", 400}, {"body", quoting}},
       upload_error},
      {"the upload's connection is reset",
       {{"path", "^/storage-s3/"}, {"method", "PUT"}, {"action", "reset"}}, upload_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend().set_faults(json::array{c.fault});
    ::testing::internal::CaptureStdout();
    // Standard output is captured just around the run, so the log holds this case's lines only.
    std::string error = c.run();
    std::string log = ::testing::internal::GetCapturedStdout();
    backend().set_faults({});
    // The searches below would also succeed on two empty strings, so the fault must have left a
    // trace in the log or in the error first.
    EXPECT_FALSE(log.empty() && error.empty()) << "the fault went unnoticed";
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(log.find("X-Amz-Signature=" + secret), std::string::npos);
  }
}

}  // namespace
}  // namespace quenza::cloud
