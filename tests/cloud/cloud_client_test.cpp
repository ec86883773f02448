// The cloud client against the local backend, started once on a free
// loopback port; network faults come from the backend's fault seam and from
// a misbehaving loopback proxy in front of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/cloud_tasks.h"
#include "cloud/client/paged_listing.h"
#include "cloud/client/storage_transfer.h"
#include "model/json_io.h"

namespace quenza::cloud {
namespace {

using testing::Account;
using testing::backend;

// Signed up on the first call and then shared, so the address is registered once per run. What
// tests create for this account stays on the common backend, which is why they use board ids of
// their own.
Account& owner() {
  static Account a = backend().sign_up("owner@example.com");
  return a;
}

// Ids start again at el-0 on each call, so they are unique within one set only. With z_base 0,
// elements 0 to 5 get the z_index values 0, 0, 0, 1, 1, 1.
std::vector<CloudElement> make_elements(int n, const std::string& user, int z_base = 0) {
  std::vector<CloudElement> out;
  for (int i = 0; i < n; ++i) {
    CloudElement e;
    e.id = "el-" + std::to_string(i);
    e.userId = user;
    e.elementType = "note";
    e.x = i;
    e.y = 2 * i;
    e.width = 100;
    e.height = 50;
    // Several elements share a z_index, so only the id keeps the pages apart.
    e.zIndex = z_base + i / 3;
    e.data = boost::json::object{{"text", "note " + std::to_string(i)}};
    out.push_back(std::move(e));
  }
  return out;
}

// Leaves cloudId and syncVersion at their defaults, as for a board that has not been uploaded yet;
// a test that saves over an existing version sets both itself.
model::CloudBoard new_board(const std::string& id, const Account& a) {
  model::CloudBoard b;
  b.id = id;
  b.name = "Board " + id;
  b.userId = a.user_id;
  b.updatedAt = "2026-12-27T00:00:00+00:00";
  return b;
}

// Takes one board through creation, a full fetch, a save, a refused save and a last fetch. The
// steps build on each other: the second save is stale only because the first one raised the
// version.
TEST(CloudBoards, AWholeBoardIsCreatedSavedAndFetchedWholeAcrossPages) {
  auto client = backend().client();
  auto board = new_board("big-board", owner());
  // The first page boundary falls inside a group of equal keys: elements 999, 1000 and 1001 all
  // have z_index 333 and fill places 999 to 1001. A pager that ordered by z_index alone could
  // repeat or skip one of them there.
  auto elements = make_elements(10'000, owner().user_id);
  auto created = upload_board_via_rpc(owner().access_token, client, board, elements, false);
  ASSERT_TRUE(created) << fmt_cloud_error(created.error());
  EXPECT_EQ(created->board_id, "big-board");

  auto fetched = fetch_board_data(client, owner().access_token, "big-board");
  ASSERT_TRUE(fetched) << fmt_cloud_error(fetched.error());
  ASSERT_TRUE(fetched->has_value());
  // The first star opens the Result, the second the optional: a failed request and a board that is
  // not there are separate answers, and both were ruled out above.
  const auto& [row, got] = **fetched;
  EXPECT_EQ(row.id, "big-board");
  ASSERT_EQ(got.size(), 10'000u);  // ten pages of the server's 1,000-row cap
  // The size check alone would pass if one row came twice and another was skipped, so distinct ids
  // are counted as well.
  std::set<std::string> ids;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ids.insert(got[i].id);
    if (i) { EXPECT_LE(got[i - 1].zIndex, got[i].zIndex); }
  }
  EXPECT_EQ(ids.size(), 10'000u);

  // A save based on the version just made answers the next one; one based
  // on an older version is refused as stale.
  board.cloudId = "big-board";
  // Nothing below updates this field, so both saves claim the version from creation. It is current
  // for the first save and one behind for the second.
  board.syncVersion = created->sync_version;
  board.zoom = 1.5;
  board.panX = -20.25;
  auto saved = upload_board_data(client, owner().access_token, board, make_elements(10, owner().user_id));
  ASSERT_TRUE(saved) << fmt_cloud_error(saved.error());
  EXPECT_EQ(saved->sync_version, created->sync_version + 1);
  auto stale = upload_board_data(client, owner().access_token, board, make_elements(5, owner().user_id));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, CloudErrorKind::SyncVersionConflict);
  // The error's expected is the version the caller based its save on, and actual is the one the
  // server holds.
  EXPECT_EQ(stale.error().expected, created->sync_version);
  EXPECT_EQ(stale.error().actual, saved->sync_version);

  auto after = fetch_board_data(client, owner().access_token, "big-board");
  ASSERT_TRUE(after && after->has_value());
  // Ten shows two things: the accepted save replaced the 10,000 elements instead of adding to
  // them, and the refused save with its five changed nothing.
  EXPECT_EQ((*after)->second.size(), 10u);
  // The viewport went in its own PATCH after the save.
  EXPECT_EQ((*after)->first.zoom, 1.5);
  EXPECT_EQ((*after)->first.panX, -20.25);

  // Nothing for a board this account cannot see.
  auto none = fetch_board_data(client, owner().access_token, "no-such-board");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// With the server's 1,000-row cap, 2,500 boards take three pages, the last one half full.
TEST(CloudBoards, ListingReadsEveryPageWithTheCount) {
  auto client = backend().client();
  // A separate account, so that boards made by other tests do not enter the count.
  Account lister = backend().sign_up("lister@example.com");
  boost::json::array rows;
  for (int i = 0; i < 2'500; ++i)
    rows.push_back(boost::json::object{{"id", "list-" + std::to_string(i)}, {"name", "b"}, {"user_id", lister.user_id},
                                       {"sync_version", 1}});
  HttpRequest insert = rest_request(client, "POST", "/boards", lister.access_token);
  set_json_body(insert, boost::json::serialize(rows));
  auto sent = client.http.send(insert);
  ASSERT_TRUE(sent && sent->response.status == 201) << (sent ? sent->response.body : sent.message());

  auto listed = list_cloud_boards(client, lister.access_token, std::nullopt);
  ASSERT_TRUE(listed) << fmt_cloud_error(listed.error());
  EXPECT_EQ(listed->size(), 2'500u);
  // A watermark with "+" and ":" reaches the server intact.
  auto later = list_cloud_boards(client, lister.access_token, std::string("2999-01-01T00:00:00+00:00"));
  ASSERT_TRUE(later) << fmt_cloud_error(later.error());
  // A watermark lost on the way would bring the 2,500 boards back here instead of none.
  EXPECT_TRUE(later->empty());
}

// A proxy in front of the backend in one of cloud_fault_proxy.py's modes.
struct Proxy {
  testing::Child child;
  // The last argument makes Child wait for the first output line, which holds the proxy's address.
  // The constructor therefore returns only after that line has been read or the output has ended,
  // and url() needs no waiting of its own.
  explicit Proxy(const std::string& mode)
      : child({"python3", std::string(QUENZA_SOURCE_DIR) + "/tests/tools/cloud_fault_proxy.py", "--backend",
               backend().url(), "--mode", mode},
              {}, true) {}
  std::string url() const { return child.line(); }
  // Requests a "lacks-*" mode refused for naming the missing column.
  int refused() const {
    // A proxy that cannot be asked gives -1, which no expected count matches, so the failure shows
    // up in the caller's comparison.
    auto c = backend().client(url());
    HttpRequest r;
    r.method = "GET";
    r.url = url() + "/__proxy/refused";
    auto sent = c.http.send(r);
    return sent ? std::stoi(sent->response.body) : -1;
  }
};

// "d" and four digits: a whole sort key of this system's form.
std::string sort_key_of(int i) {
  // 7 becomes d0007 and 1009 becomes d1009, so the keys sort as text in number order. The argument
  // must lie between 0 and 9999: with a fifth digit the unsigned 4 - digits.size() would wrap to a
  // huge length.
  std::string digits = std::to_string(i);
  return "d" + std::string(4 - digits.size(), '0') + digits;
}

// Adds n boards in one insert. Ids begin with the part of the address before the @, as in
// columns-0, which keeps them apart between accounts, and board 0 is the only template.
Account account_with_boards(const std::string& email, int n) {
  auto client = backend().client();
  Account a = backend().sign_up(email);
  boost::json::array rows;
  for (int i = 0; i < n; ++i)
    rows.push_back(boost::json::object{{"id", email.substr(0, email.find('@')) + "-" + std::to_string(i)},
                                       {"name", "b"},
                                       {"user_id", a.user_id},
                                       {"sync_version", 1},
                                       {"sort_key", sort_key_of(i)},
                                       {"is_template", i == 0}});
  HttpRequest insert = rest_request(client, "POST", "/boards", a.access_token);
  set_json_body(insert, boost::json::serialize(rows));
  auto sent = client.http.send(insert);
  // Thrown, because the fatal ASSERT macros work only in functions that return void.
  if (!sent || sent->response.status != 201)
    throw std::runtime_error("could not add boards: " + (sent ? sent->response.body : sent.message()));
  return a;
}

// The pager says "complete" only when it knows it read every row.
TEST(CloudBoards, ThePagerTellsAWholeListingFromOnePossiblyCutShort) {
  // 1,010 rows run ten over into a second page, while 1,000 fill one page exactly. In the second
  // case the page itself does not tell whether more rows follow.
  const Account& a1010 = []() -> const Account& {
    static Account a = account_with_boards("pager1010@example.com", 1'010);
    return a;
  }();
  const Account& a1000 = []() -> const Account& {
    static Account a = account_with_boards("pager1000@example.com", 1'000);
    return a;
  }();
  struct Case {
    const char* name;
    const char* mode;
    const Account* account;
    std::uint64_t rows;
    bool complete;
  };
  // Complete is expected only where the server named a total, either as the count or in the 416. A
  // short page is no proof, since a server with a lower row cap could send the same.
  const Case cases[] = {
      {"exact count over two pages", "pass", &a1010, 1'010, true},
      {"no count, stopped on a short page", "no-count", &a1010, 1'010, false},
      {"no count, a full page, then a 416 giving the total", "416-total", &a1000, 1'000, true},
      {"no count, a full page, then a 416 without a total", "416-bare", &a1000, 1'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proxy proxy(c.mode);
    auto client = backend().client(proxy.url());
    std::uint64_t read = 0;
    PagedQuery query{board_list_url(client, std::nullopt, "id,name,sync_version,updated_at,parent_id,user_id"),
                     "boards"};
    // The callback adds up the rows itself and also reports each page's number to the pager.
    // Comparing both totals with the expected one shows that no page was dropped or handed over
    // twice. A page that does not parse is returned as an error.
    auto verdict = list_paged(client, c.account->access_token, query, [&](std::string_view body) -> Result<std::size_t> {
      auto rows = model::from_text<std::vector<model::CloudBoard>>(body);
      if (!rows) return std::move(rows).error();
      read += rows->size();
      return rows->size();
    });
    ASSERT_TRUE(verdict) << fmt_cloud_error(verdict.error());
    EXPECT_EQ(read, c.rows);
    EXPECT_EQ(verdict->rows, c.rows);
    EXPECT_EQ(verdict->complete, c.complete);
  }
}

// A backend whose boards table lacks an optional column: the listing drops
// the column after the first refusal and keeps it dropped.
TEST(CloudBoards, ListingFallsBackWhenTheBackendLacksAnOptionalColumn) {
  // Three boards are enough, but one must be a template: columns-0 is the row the isTemplate check
  // below looks for.
  static Account lister = account_with_boards("columns@example.com", 3);
  struct Case {
    const char* mode;
    // A function that returns the process-wide flag by reference, so the loop can both read the
    // flag and clear it.
    std::atomic<bool>& (*flag)();
  };
  // The first case clears its flag before the second starts, so each proxy meets a listing that
  // still asks for both optional columns.
  for (Case c : {Case{"lacks-sort-key", &sort_key_column_missing}, Case{"lacks-is-template", &is_template_column_missing}}) {
    SCOPED_TRACE(c.mode);
    Proxy proxy(c.mode);
    auto client = backend().client(proxy.url());
    auto listed = list_cloud_boards(client, lister.access_token, std::nullopt);
    ASSERT_TRUE(listed) << fmt_cloud_error(listed.error());
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_TRUE(c.flag());
    // One refusal means the listing went straight from the full projection to one the proxy
    // accepted. The same count after the second listing shows that the missing column was not
    // asked for again.
    EXPECT_EQ(proxy.refused(), 1);
    // The other optional column is still asked for.
    const auto& first = listed->front();
    if (c.flag == &sort_key_column_missing) {
      EXPECT_FALSE(first.sortKey);
      EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const auto& b) { return b.isTemplate == true; }));
    } else {
      EXPECT_TRUE(first.sortKey);
    }
    // A second listing asks for the reduced projection at once.
    auto again = list_cloud_boards(client, lister.access_token, std::nullopt);
    ASSERT_TRUE(again) << fmt_cloud_error(again.error());
    EXPECT_EQ(again->size(), 3u);
    EXPECT_EQ(proxy.refused(), 1);
    // The flags live for the process; the other tests talk to a full backend.
    c.flag() = false;
  }
  // A refusal naming some other column is the listing's error.
  backend().set_faults(boost::json::array{boost::json::object{
      {"path", "^/rest/v1/boards$"}, {"method", "GET"}, {"action", "status"}, {"status", 400},
      {"body", R"({"code":"42703","details":null,"hint":null,"message":"column boards.colour does not exist"})"},
      {"times", 1}}});
  auto refused = list_cloud_boards(backend().client(), lister.access_token, std::nullopt);
  // Cleared before the assertions: a failing ASSERT leaves the test at once, and rules still in
  // place would reach the tests that follow on the same backend.
  backend().set_faults({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CloudErrorKind::ClientError);
  // A refusal that names neither optional column must not be taken for one of them, or later
  // listings would drop a column the backend has.
  EXPECT_FALSE(sort_key_column_missing());
  EXPECT_FALSE(is_template_column_missing());
}

TEST(CloudAccount, ServerSignOutEndsTheSessionAtTheServer) {
  Account a = backend().sign_up("leaving@example.com");
  auto client = backend().client();
  // Asks the server who the token belongs to. A request that got no answer counts as 0, which
  // cannot be mistaken for an HTTP status.
  auto user_status = [&] {
    HttpRequest r;
    r.method = "GET";
    r.url = backend().url() + "/auth/v1/user";
    add_apikey_header(r, client.publishable_key);
    add_bearer(r, a.access_token);
    auto sent = client.http.send(r);
    return sent ? sent->response.status : 0;
  };
  // Shows that the token works beforehand; without this, the 403 below could have other causes
  // than the sign-out.
  ASSERT_EQ(user_status(), 200);
  ASSERT_TRUE(server_sign_out(client, a.access_token).ok());
  EXPECT_EQ(user_status(), 403);
  // An unreachable server is an error the local sign-out goes past.
  EXPECT_FALSE(server_sign_out(backend().client("http://127.0.0.1:9"), a.access_token).ok());
}

TEST(CloudBoards, LegacyUploadRestoresTheOldElementsWhenTheInsertFails) {
  auto client = backend().client();
  auto board = new_board("legacy-board", owner());
  upsert_rpc_missing() = true;
  auto first = upload_board_via_rpc(owner().access_token, client, board, make_elements(30, owner().user_id), false);
  ASSERT_TRUE(first) << fmt_cloud_error(first.error());
  EXPECT_EQ(first->sync_version, 1);

  // Only the first POST to elements is refused, so the insert of the new set fails while the
  // requests that bring the old set back get through.
  backend().set_faults(boost::json::array{boost::json::object{
      {"path", "^/rest/v1/elements$"}, {"method", "POST"}, {"action", "status"}, {"status", 409}, {"times", 1}}});
  auto second = upload_board_legacy(owner().access_token, client, board, make_elements(3, owner().user_id));
  // The rules and the flag are both reset before the checks on second, since a failing ASSERT
  // returns at once and other tests share them.
  backend().set_faults({});
  upsert_rpc_missing() = false;
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CloudErrorKind::Conflict);
  // The soft-deleted elements came back: the board still holds its 30.
  auto fetched = fetch_board_data(client, owner().access_token, "legacy-board");
  ASSERT_TRUE(fetched && fetched->has_value());
  // The sizes tell the outcomes apart: 3 would be the new set, 0 the old set deleted and not
  // restored.
  EXPECT_EQ((*fetched)->second.size(), 30u);
}

// The bytes repeat every 251 places: index 1 gives 131 and index 2 gives 262 % 251 = 11. Parts
// joined in the wrong order or shifted therefore differ from the original unless the shift is a
// multiple of 251. Pass at least 8, as a shorter string would grow when the signature is put in.
std::string image_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) % 251);
  // The store checks the type by the file's first bytes.
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  s.replace(0, 8, kPngSignature, 8);
  return s;
}

TEST(CloudImages, SingleAndMultipartUploadsComeBackByteForByte) {
  auto client = backend().client();
  auto board = new_board("image-board", owner());
  ASSERT_TRUE(upload_board_via_rpc(owner().access_token, client, board, {}, false));

  struct Case { const char* name; std::size_t size; bool fail_first_part; };
  // The small image goes up in one request and the 12 MiB one in parts. The single 503 hits one
  // part, so the second upload succeeds only if that part is sent again.
  for (Case c : {Case{"single", 200'000, false}, Case{"multipart, a part retried", 12 * 1024 * 1024, true}}) {
    SCOPED_TRACE(c.name);
    std::string bytes = image_bytes(c.size);
    if (c.fail_first_part)
      backend().set_faults(boost::json::array{boost::json::object{
          {"path", "^/storage-s3/"}, {"method", "PUT"}, {"action", "status"}, {"status", 503}, {"times", 1}}});
    // The first letter of the case name picks the file name, so the two cases do not share one.
    ImageUpload up{"image-board", bytes, std::string(c.name[0] == 's' ? "one.png" : "two.png"), "image/png", 10, 10};
    auto path = upload_image_to_storage(client, owner().access_token, up);
    backend().set_faults({});
    ASSERT_TRUE(path) << fmt_cloud_error(path.error());
    auto back = download_storage_image(client, owner().access_token, *path);
    ASSERT_TRUE(back) << fmt_cloud_error(back.error());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of image data.
    EXPECT_TRUE(*back == bytes);
  }

  // A part the store refuses outright fails at once, and the upload is
  // abandoned.
  std::string bytes = image_bytes(12 * 1024 * 1024);
  // This rule has no times limit, so it refuses PUTs until it is cleared; a later part cannot slip
  // through and hide the refusal.
  backend().set_faults(boost::json::array{boost::json::object{
      {"path", "^/storage-s3/"}, {"method", "PUT"}, {"action", "status"}, {"status", 403}}});
  auto refused = upload_image_to_storage(client, owner().access_token,
                                         ImageUpload{"image-board", bytes, "three.png", "image/png", 10, 10});
  backend().set_faults({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CloudErrorKind::PermissionDenied);
  // The abort reached the store: no upload is left open with its parts.
  std::vector<std::string> open_uploads;
  // The folder is shared by the whole run, so an upload left open by the multipart case above
  // would be found here too.
  for (const auto& entry : std::filesystem::directory_iterator(backend().uploads_dir()))
    open_uploads.push_back(entry.path().filename().string());
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(open_uploads.empty()) << open_uploads.size() << " upload(s) left open, e.g. " << open_uploads.front();
}

TEST(CloudAccount, PreferencesFeedbackAndAccountFunctions) {
  auto client = backend().client();
  const Account& a = owner();
  // 8,192 bytes of compact JSON pass, one more does not.
  std::string filler(8192 - std::string(R"({"k":""})").size(), 'x');
  boost::json::object prefs{{"k", filler}};
  // The text around the filler takes 8 bytes, so 8,184 characters fill it up to the limit. The
  // size is asserted first because the two saves below test the limit only if they stand exactly
  // at its edge.
  ASSERT_EQ(boost::json::serialize(prefs).size(), 8192u);
  auto saved = set_account_preferences(client, a.access_token, a.user_id, prefs);
  ASSERT_TRUE(saved) << saved.message();
  auto read = get_account_preferences(client, a.access_token, a.user_id);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(*read, boost::json::value(prefs));
  prefs["k"] = filler + "x";
  auto too_big = set_account_preferences(client, a.access_token, a.user_id, prefs);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.message(), "Preferences are too large");
  auto nobody = set_account_preferences(client, a.access_token, "00000000-0000-4000-8000-000000000000", boost::json::object{});
  // An update that matches no profile has to come back as an error, not as a quiet success.
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.message(), "No profile was updated");

  // Feedback goes without key and token.
  auto reply = send_feedback_report(backend().url() + "/",
                                    R"({"category":"bug","message":"It broke when I did the thing.","website":""})");
  ASSERT_TRUE(reply) << reply.message();
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(reply->body.find("\"success\":true"), std::string::npos) << reply->body;

  auto status = invoke_account_function(client, a.access_token, "delete-my-data", "GET", std::nullopt);
  ASSERT_TRUE(status) << status.message();
  EXPECT_NE(status->find("hasPendingDeletion"), std::string::npos);
  // The refusal matters beyond this check: the account is the shared owner, and a deletion that
  // went through would take it from the other tests.
  auto wrong_password =
      invoke_account_function(client, a.access_token, "delete-my-data", "POST", R"({"password":"not-it-at-all"})");
  ASSERT_FALSE(wrong_password);
  EXPECT_EQ(wrong_password.message(), "Incorrect password.");
  auto exported = invoke_account_function(client, a.access_token, "export-my-data", "POST", "{}");
  ASSERT_TRUE(exported) << exported.message();
  EXPECT_TRUE(boost::json::parse(*exported).is_object());
  // The deletion above was refused, so there is no request to cancel and the call has to fail.
  auto cancel = invoke_account_function(client, a.access_token, "cancel-deletion", "POST",
                                        R"({"requestId":"00000000-0000-4000-8000-000000000000"})");
  EXPECT_FALSE(cancel);
}

// Each fault ends in the kind the callers react to, and nothing partial.
TEST(CloudFaults, EveryNetworkFaultGivesItsKind) {
  // Created straight at the backend, so that each case starts from a board that can be fetched and
  // its error comes from the fault alone.
  auto fetch_ok = upload_board_via_rpc(owner().access_token, backend().client(), new_board("fault-board", owner()),
                                       make_elements(20, owner().user_id), false);
  ASSERT_TRUE(fetch_ok) << fmt_cloud_error(fetch_ok.error());

  struct Case {
    std::string name;
    std::string proxy_mode;        // empty: straight to the backend
    boost::json::array faults;     // the backend's own seam
    std::string what;              // "fetch" or "download"
    CloudErrorKind kind;
    std::string text;              // part of the display text
  };
  // Builds one rule without a method or times, so it also answers a repeated request until it is
  // cleared. An empty body is still written into the rule, which gives an answer with no text.
  auto status_fault = [](std::string path, int status, std::string body) {
    boost::json::object o{{"path", path}, {"action", "status"}, {"status", status}};
    if (!body.empty()) o["body"] = body;
    else o["body"] = "";
    return boost::json::array{o};
  };
  using K = CloudErrorKind;
  // Rules on elements let the board row through and break the element read, so both halves of a
  // fetch are covered. The declared size 52428801 is 50 * 1024 * 1024 + 1, the smallest one over
  // the limit.
  std::vector<Case> cases = {
      {"refused connection", "refused", {}, "fetch", K::Network, "fetching board"},
      {"reset before the answer", "", boost::json::array{boost::json::object{{"path", "^/rest/v1/boards"}, {"action", "reset"}}}, "fetch", K::Network, "fetching board"},
      {"reset mid-body", "cut-body", {}, "fetch", K::Network, "fetching"},
      {"stall past the deadline", "", boost::json::array{boost::json::object{{"path", "^/rest/v1/boards"}, {"action", "delay"}, {"delayMs", 3000}}}, "fetch", K::Network, "fetching board"},
      {"401 with body", "", status_fault("^/rest/v1/boards", 401, R"({"message":"JWT expired"})"), "fetch", K::PermissionDenied, "Permission denied (HTTP 401): {\"message\":\"JWT expired\"}"},
      {"403 without body", "", status_fault("^/rest/v1/boards", 403, ""), "fetch", K::PermissionDenied, "Permission denied (HTTP 403): "},
      {"404", "", status_fault("^/rest/v1/boards", 404, "gone"), "fetch", K::NotFound, "Not found (HTTP 404): gone"},
      {"409", "", status_fault("^/rest/v1/elements", 409, ""), "fetch", K::Conflict, "Conflict (HTTP 409)"},
      {"413", "", status_fault("^/rest/v1/boards", 413, "too big"), "fetch", K::PayloadTooLarge, "Payload too large (HTTP 413): too big"},
      {"429", "", status_fault("^/rest/v1/boards", 429, ""), "fetch", K::RateLimited, "Rate limited (HTTP 429)"},
      {"500 with body", "", status_fault("^/rest/v1/boards", 500, R"({"message":"boom"})"), "fetch", K::ServerError, "Server error (HTTP 500)"},
      {"503 without body", "", status_fault("^/rest/v1/elements", 503, ""), "fetch", K::ServerError, "Server error (HTTP 503): "},
      {"a body that is not JSON", "", status_fault("^/rest/v1/boards", 200, "<html>hello</html>"), "fetch", K::Unknown, "Failed to parse board response"},
      {"element pages without a count", "no-count", {}, "fetch", K::Unknown, "refusing a possibly partial board"},
      {"element pages short of their count", "inflate-count", {}, "fetch", K::Unknown, "refusing a possibly partial board"},
      {"redirect to plain http elsewhere", "redirect-http", {}, "fetch", K::Network, "refused a redirect to http://example.com/rest/v1/boards?[redacted]"},
      {"redirect to another origin drops the token", "redirect-backend", {}, "fetch-nothing", K::Unknown, ""},
      {"presigned URL off the trusted origins", "", status_fault("^/functions/v1/get-signed-url", 200, R"({"url":"https://s3.eu.example.com/x?X-Amz-Signature=abc"})"), "download", K::Unknown, "Untrusted image URL origin: s3.eu.example.com"},
      {"download of the wrong media type", "", boost::json::array{boost::json::object{{"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 200}, {"body", "<svg/>"}}}, "download", K::Unknown, "Unexpected Content-Type for image download"},
      {"storage answering with a redirect", "storage-redirect", {}, "download", K::Unknown, "Unexpected HTTP 302"},
      {"download declaring over 50 MiB", "image-declared", {}, "download", K::Unknown, "Image too large: 52428801 bytes (max 50 MB)"},
      {"download streaming over 50 MiB", "image-streamed", {}, "download", K::Unknown, "Image too large (max 50 MB)"},
  };

  // Uploaded once, before any fault is set; the download cases all ask for this path.
  auto image = upload_image_to_storage(backend().client(), owner().access_token,
                                       ImageUpload{"fault-board", image_bytes(1000), "f.png", "image/png", 1, 1});
  ASSERT_TRUE(image) << fmt_cloud_error(image.error());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branch so that the proxy lives to the end of the pass; its destructor
    // then stops the process before the next case starts another.
    std::unique_ptr<testing::Child> proxy;
    std::string url = backend().url();
    if (c.proxy_mode == "refused") {
      url = "http://127.0.0.1:9";  // discard port: nothing listens
    } else if (!c.proxy_mode.empty()) {
      proxy = std::make_unique<testing::Child>(
          std::vector<std::string>{"python3", std::string(QUENZA_SOURCE_DIR) + "/tests/tools/cloud_fault_proxy.py",
                                   "--backend", backend().url(), "--mode", c.proxy_mode},
          std::vector<std::string>{}, true);
      url = proxy->line();
    }
    auto client = backend().client(url);
    // Below the 3,000 ms delay of the stall case, so that case ends at the deadline and not with a
    // late answer.
    client.timeout = std::chrono::milliseconds(1500);
    if (!c.faults.empty()) backend().set_faults(c.faults);
    if (c.what == "download") {
      auto got = download_storage_image(client, owner().access_token, *image);
      // Cleared as soon as the call returns, ahead of the assertions that could leave the loop.
      backend().set_faults({});
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.kind) << fmt_cloud_error(got.error());
      EXPECT_NE(fmt_cloud_error(got.error()).find(c.text), std::string::npos) << fmt_cloud_error(got.error());
    } else if (c.what == "fetch-nothing") {
      // The backend answers the token-less request as nobody: no board.
      auto got = fetch_board_data(client, owner().access_token, "fault-board");
      ASSERT_TRUE(got) << fmt_cloud_error(got.error());
      // Had the token followed the redirect, the backend would have recognized the owner and
      // returned the board. This case succeeds, so its kind and text go unchecked.
      EXPECT_FALSE(got->has_value());
    } else {
      auto got = fetch_board_data(client, owner().access_token, "fault-board");
      backend().set_faults({});
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.kind) << fmt_cloud_error(got.error());
      EXPECT_NE(fmt_cloud_error(got.error()).find(c.text), std::string::npos) << fmt_cloud_error(got.error());
      // The query of a signed URL must not reach the text shown for the error.
      EXPECT_EQ(fmt_cloud_error(got.error()).find("Signature"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quenza::cloud

namespace quenza::cloud::testing {
// The first call starts the backend. It is held by pointer so that StopBackend can end it at a
// chosen moment; the pointer is not reset, so nothing may call this after the teardown.
Backend& backend() {
  static Backend* b = new Backend();
  return *b;
}
}  // namespace quenza::cloud::testing

namespace {
struct StopBackend : ::testing::Environment {
  void TearDown() override { delete &quenza::cloud::testing::backend(); }
};
// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* registered = ::testing::AddGlobalTestEnvironment(new StopBackend);
}  // namespace

namespace quenza::cloud {
namespace {

// The services as tasks, as the sync calls them.
TEST(CloudTasks, ServicesRunAsTasks) {
  auto client = testing::backend().client();
  auto board = new_board("task-board", owner());
  // block_on returns only when the task has finished, so the board exists before the fetch task
  // below is made.
  auto saved = runtime::block_on(
      upload_board_via_rpc_task(owner().access_token, client, board, make_elements(4, owner().user_id), false));
  ASSERT_TRUE(saved) << fmt_cloud_error(saved.error());
  auto got = runtime::block_on(fetch_board_data_task(client, owner().access_token, "task-board"));
  ASSERT_TRUE(got) << fmt_cloud_error(got.error());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->second.size(), 4u);
}

}  // namespace
}  // namespace quenza::cloud
