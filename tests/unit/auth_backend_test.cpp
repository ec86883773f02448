// The account flows against the local backend: password sign-up and
// sign-in, reset, the single-flight refresh, the session check, sign-out
// with the release of boards, and the Google sign-in through the loopback
// callback (a test opener plays the browser).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <fstream>
#include <thread>

#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "cloud/auth/oauth.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "cloud/client/cloud_client.h"
#include "local_backend.h"
#include "logging/format.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;

namespace quenza::cloud::auth {
namespace {

// The keyring in memory: the real Secret Service is the keyring test's, and
// parallel tests must not share its items.
class MemoryKeyring : public KeyringBackend {
 public:
  // Guards items, since the refresh test reads credentials from ten threads at once.
  std::mutex mutex;
  std::vector<KeyringItem> items;
  // Set by a test to play a locked keyring: search still finds the items but withholds their
  // secrets.
  bool locked = false;
  // An item matches when it has every attribute asked for with the same value. Extra attributes on
  // the item don't matter, and an empty request matches everything.
  static bool matches(const KeyringItem& i, const KeyringAttributes& m) {
    for (const auto& [k, v] : m)
      if (!i.attributes.count(k) || i.attributes.at(k) != v) return false;
    return true;
  }
  Result<std::vector<KeyringItem>> search(const KeyringAttributes& m) override {
    std::lock_guard l(mutex);
    std::vector<KeyringItem> out;
    // Iterates over copies, so blanking a secret for a locked answer leaves the stored item whole
    // for the time after unlocking.
    for (auto i : items)
      if (matches(i, m)) {
        if (locked) i = {i.attributes, std::nullopt, true};
        out.push_back(i);
      }
    return out;
  }
  Result<void> store(const KeyringAttributes& a, std::string_view, std::string_view s) override {
    std::lock_guard l(mutex);
    // Replaces an item only when its attributes are equal in full, unlike search and clear, which
    // accept a subset. Storing the same attributes twice thus leaves one item.
    std::erase_if(items, [&](const KeyringItem& i) { return i.attributes == a; });
    items.push_back({a, std::string(s), false});
    return ok();
  }
  Result<bool> clear(const KeyringAttributes& m) override {
    std::lock_guard l(mutex);
    // The answer tells whether anything was removed. Clearing nothing is not an error.
    return std::erase_if(items, [&](const KeyringItem& i) { return matches(i, m); }) > 0;
  }
};

// Records what the code under test emits. Payloads are compared as exact text, so the order of
// JSON fields and the spacing matter to the counts.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> list;
  std::size_t count(const std::string& name, const std::string& payload) {
    std::lock_guard l(mutex);
    std::size_t n = 0;
    for (const auto& e : list) n += e.first == name && e.second == payload;
    return n;
  }
};

// One backend serves the whole suite, so accounts and settings outlast a single test. That is why
// addresses are made unique and TearDown puts the settings back.
testing::LocalBackend* g_backend = nullptr;

// Gives each test an empty keyring, its own data folder and no current user, while the backend
// process is shared. The environment's callbacks lead back into the fixture: events are recorded,
// and an opened address goes to the browser function if a test has set one.
class AuthBackendTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    g_backend = new testing::LocalBackend;
    ASSERT_TRUE(g_backend->start()) << g_backend->log();
  }
  static void TearDownTestSuite() {
    delete g_backend;
    g_backend = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(g_backend, nullptr);
    keyring = std::make_shared<MemoryKeyring>();
    set_keyring_backend_for_tests(keyring);
    // Refresh state is held outside the fixture, so it is dropped here to keep one test's tokens
    // from answering in the next.
    reset_refresh_state();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quenza-auth-data.XXXXXX";
    data = mkdtemp(tmpl);
    AuthEnvironment env;
    env.emit = [this](std::string_view n, std::string p) {
      // Events can come from several threads, as in the refresh test, so the list is locked here
      // and in count().
      std::lock_guard l(events.mutex);
      events.list.emplace_back(std::string(n), std::move(p));
    };
    env.app_data_dir = [this]() -> Result<fs::path> { return data; };
    env.open_url = [this](const std::string& url) -> Result<void> {
      // Kept before the browser runs, so a test can examine the address even when no browser is
      // set and the sign-in is left waiting.
      opened = url;
      if (browser) browser(url);
      return ok();
    };
    set_auth_environment(std::move(env));
    (void)data_roots::set_current_user_id(std::nullopt);
  }
  void TearDown() override {
    // Undoes what a test may have patched, also when it stopped early at a failed assertion.
    patch_auth(R"({"confirmSignup":false,"accessTokenSeconds":3600,"googleError":null})");
    set_keyring_backend_for_tests(nullptr);
    (void)data_roots::set_current_user_id(std::nullopt);
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so clean-up can't fail
    // the test.
    fs::remove_all(data, ec);
  }

  static std::string unique_email(std::string_view tag) {
    static std::atomic<int> n{0};
    return format("{}-{}-{}@example.com", tag, getpid(), n++);
  }

  void patch_auth(std::string body) { test_hook("PATCH", "/__test/auth", std::move(body)); }
  // Sends the complete list of faults; an empty list clears them.
  void put_faults(std::string body) { test_hook("PUT", "/__test/faults", std::move(body)); }
  // Changes the backend through its test routes, which are called with the secret and not the
  // publishable key. A failed assertion returns from this helper only, and the calling test goes
  // on with the failure recorded.
  void test_hook(const char* method, const char* path, std::string body) {
    auto http = HttpClient::create(RedirectPolicy::none);
    HttpRequest r;
    r.method = method;
    r.url = g_backend->url() + path;
    r.headers = {{"apikey", g_backend->secret()}, {"Content-Type", "application/json"}};
    r.body = std::move(body);
    auto sent = http->send(r);
    ASSERT_TRUE(sent.ok() && sent->response.status == 204) << (sent.ok() ? sent->response.body : sent.message());
  }

  // The browser: follows the authorize address to the stand-in consent and
  // its redirect back to the loopback callback.
  void follow_in_browser(std::string login_hint) {
    // Runs on a thread of its own so that open_url returns at once and the sign-in can go on to
    // wait for its callback. The detached thread holds copies of the address and the hint and
    // touches nothing in the fixture, so it may outlive the test.
    browser = [login_hint](const std::string& url) {
      std::thread([url, login_hint] {
        // Redirects are not followed by the client, because the Location header has to be read
        // here and requested as a separate step.
        auto http = HttpClient::create(RedirectPolicy::none);
        HttpRequest consent;
        consent.url = url + "&login_hint=" + form_encode(login_hint);
        auto answer = http->send(consent);
        if (!answer.ok()) return;
        auto location = answer->response.header("location");
        // Without a redirect the callback is not called, and the sign-in keeps waiting until it is
        // cancelled or times out.
        if (!location) return;
        HttpRequest back;
        back.url = std::string(*location);
        (void)http->send(back);
      }).detach();
    };
  }

  std::shared_ptr<MemoryKeyring> keyring;
  fs::path data;
  Events events;
  std::string opened;
  std::function<void(const std::string&)> browser;
};

// Reads a string at the top level of a JSON object; a missing key throws and fails the test. It
// suits the answer of sign_in, whereas sign_up nests its values under "session".
std::string json_field(const std::string& text, const char* key) {
  return std::string(boost::json::parse(text).at(key).as_string());
}

// Runs as one sequence on one account: the session from the first sign-up must survive the
// refusals, the resets and the unconfirmed sign-up that follow, so the stored user id is checked
// again along the way.
TEST_F(AuthBackendTest, PasswordSignUpSignInAndTheirRefusals) {
  std::string email = unique_email("pw");
  const std::string password = "Correct-Horse-9";
  auto up = runtime::block_on(sign_up(email, password));
  ASSERT_TRUE(up.ok()) << up.message();
  auto up_json = boost::json::parse(*up);
  EXPECT_EQ(up_json.at("status"), "signedIn");
  std::string user_id(up_json.at("session").at("userId").as_string());
  EXPECT_EQ(data_roots::current_user_id(), user_id);
  EXPECT_EQ(events.count("auth-token-changed", R"({"signed_in":true})"), 1u);
  // The answer handed to the caller must not mention a token at all; the credentials are read from
  // the keyring instead.
  EXPECT_EQ(up->find("token"), std::string::npos) << *up;
  auto stored = read_credentials_blocking();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->user_id, user_id);
  EXPECT_EQ(stored->user_email, email);

  auto in = runtime::block_on(sign_in(email, password));
  ASSERT_TRUE(in.ok()) << in.message();
  EXPECT_EQ(json_field(*in, "userId"), user_id);
  EXPECT_EQ(json_field(*in, "email"), email);

  // The calls are wrapped in functions so that they run one by one in the loop, after the sign-in
  // above. A wrong password and an unknown address must give the same message, so the answer
  // doesn't tell which addresses have accounts.
  struct Case {
    std::function<Result<std::string>()> call;
    std::string message;
  } cases[] = {
      {[&] { return runtime::block_on(sign_in(email, "Wrong-password-1")); }, "Invalid email or password"},
      {[&] { return runtime::block_on(sign_in(unique_email("nobody"), password)); }, "Invalid email or password"},
      {[&] { return runtime::block_on(sign_up(email, password)); }, "An account with this email already exists"},
      {[&] { return runtime::block_on(sign_up(unique_email("weak"), "alllowercase1")); },
       "Password must contain at least one uppercase letter"},
      {[&] { return runtime::block_on(sign_in("not-an-address", password)); }, "Invalid email format"},
  };
  for (auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
  // Refusals left the signed-in session alone.
  EXPECT_EQ(read_credentials_blocking()->user_id, user_id);

  EXPECT_TRUE(runtime::block_on(reset_password(email)).ok());
  // An address without an account also succeeds, for the same reason: the answer must not reveal
  // that it is unknown.
  EXPECT_TRUE(runtime::block_on(reset_password(unique_email("no-account"))).ok());
  EXPECT_EQ(runtime::block_on(reset_password("")).message(), "Email cannot be empty");

  auto status = runtime::block_on(get_valid_session());
  ASSERT_TRUE(status.ok()) << status.message();
  // Compared as text, which fixes the order of the fields as well as their values.
  EXPECT_EQ(auth_status_json(*status),
            R"({"isAuthenticated":true,"userId":")" + user_id + R"(","email":")" + email + R"(","needsRefresh":false})");

  // An address that must be confirmed first: nothing is stored.
  patch_auth(R"({"confirmSignup":true})");
  std::string pending = unique_email("confirm");
  auto unconfirmed = runtime::block_on(sign_up(pending, password));
  ASSERT_TRUE(unconfirmed.ok()) << unconfirmed.message();
  EXPECT_EQ(*unconfirmed, R"({"status":"confirmationRequired","email":")" + pending + R"("})");
  EXPECT_EQ(read_credentials_blocking()->user_id, user_id);
  // The password is right, but until the address is confirmed the refusal reads like a wrong
  // password.
  auto not_yet = runtime::block_on(sign_in(pending, password));
  EXPECT_EQ(not_yet.message(), "Invalid email or password");

  // The pattern covers both routes and the fault is good for two requests: the sign-up spends one
  // and the reset the other. The same status 429 must turn into a different message for each.
  put_faults(R"j([{"path":"/auth/v1/(signup|recover)","action":"status","status":429,"times":2}])j");
  EXPECT_EQ(runtime::block_on(sign_up(unique_email("limited"), password)).message(),
            "Too many signup attempts. Please try again later.");
  EXPECT_EQ(runtime::block_on(reset_password(email)).message(),
            "Could not send the password reset email. Please try again.");
  put_faults("[]");
}

TEST_F(AuthBackendTest, TenConcurrentCallersWithADueTokenSpendOneRefresh) {
  patch_auth(R"({"accessTokenSeconds":60})");  // due at once: within the 300 s margin
  std::string email = unique_email("refresh");
  ASSERT_TRUE(runtime::block_on(sign_up(email, "Refresh-Me-1234")).ok());
  patch_auth(R"({"accessTokenSeconds":3600})");  // the refreshed session is fresh
  // Read before the callers start, because the refresh replaces this pair. The old access token
  // shows that the callers got a new one, and the old refresh token is sent again at the end.
  auto before = read_credentials_blocking();
  // The counter is not tied to this test, so the check below uses the difference from this value.
  std::uint64_t sent = refresh_requests_sent();
  // Sized in advance so that each thread writes its own element, with no lock and no reallocation.
  std::vector<std::string> tokens(10);
  std::vector<std::thread> callers;
  for (int i = 0; i < 10; ++i)
    callers.emplace_back([&, i] {
      auto t = get_valid_access_token_blocking();
      tokens[i] = t.ok() ? *t : "error: " + t.message();
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(refresh_requests_sent() - sent, 1u);
  // All ten must hold the same token. An error text would differ from the old token too, but the
  // count of 11 events below wouldn't come out.
  for (const auto& t : tokens) {
    EXPECT_EQ(t, tokens[0]);
    EXPECT_NE(t, *before->access_token);
  }
  // One event from the sign-up and ten from the callers: 1 + 10 = 11, although a single request
  // was sent.
  EXPECT_EQ(events.count("auth-token-changed", R"({"signed_in":true})"), 11u);

  // The spent refresh token, sent again once the state is forgotten, is
  // refused: the session is over.
  reset_refresh_state();
  auto client = cloud_client_from_env();
  ASSERT_TRUE(client.ok());
  // Uses the token from before the refresh, which the server has already exchanged for a new one.
  auto again = refresh_session(*client, *before->refresh_token);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), kSessionExpired);
}

TEST_F(AuthBackendTest, SessionCheckSignsOutOnlyWhenTheServerRefuses) {
  // A locked keyring is an error: no clean-up, the boards stay where they are.
  std::string user = "user-locked";
  fs::create_directories(data / "users" / user);
  // The board has no userId and so counts as the user's own, which is what lets it become a local
  // board later in the test.
  const std::string list = R"({"version":"0.4.0","boards":[{"id":"b1","name":"Mine"}]})";
  std::ofstream(data / "users" / user / "boards.json") << list;
  // The expiry lies in the year 2000, so a session check can't accept the access token as it is
  // and has to try a refresh. The backend never issued the refresh token "r".
  ASSERT_TRUE(store_credentials_blocking({"a.b.c", "r", user, "e@x.io", "2000-01-01T00:00:00+00:00"}).ok());
  ASSERT_TRUE(data_roots::set_current_user_id(user).ok());
  keyring->locked = true;
  // Forces the next read to go to the keyring. A remembered copy could otherwise answer and hide
  // the lock.
  forget_remembered_credentials();
  auto locked = runtime::block_on(get_valid_session());
  ASSERT_FALSE(locked.ok());
  EXPECT_TRUE(locked.message().starts_with("PLATFORM_KEYRING_UNAVAILABLE:")) << locked.message();
  EXPECT_EQ(data_roots::current_user_id(), user);
  EXPECT_TRUE(fs::exists(data / "users" / user / "boards.json"));
  // Together with the check above, shows that the boards were neither moved nor copied.
  EXPECT_FALSE(fs::exists(data / "local" / "boards.json"));
  keyring->locked = false;

  // A refresh token the server does not know: signed out, and the user's own
  // boards become local ones.
  forget_remembered_credentials();
  auto refused = runtime::block_on(get_valid_session());
  ASSERT_TRUE(refused.ok()) << refused.message();
  EXPECT_EQ(auth_status_json(*refused), R"({"isAuthenticated":false,"needsRefresh":false})");
  EXPECT_EQ(data_roots::current_user_id(), std::nullopt);
  // The read itself still succeeds after sign-out; the credentials simply hold no refresh token.
  EXPECT_FALSE(read_credentials_blocking()->refresh_token);
  // Exactly one for the whole test, so the failed check under the locked keyring announced no
  // sign-out.
  EXPECT_EQ(events.count("auth-token-changed", R"({"signed_in":false})"), 1u);
  EXPECT_TRUE(fs::exists(data / "local" / "boards.json"));
}

TEST_F(AuthBackendTest, SignOutRevokesReleasesOwnBoardsAndPurgesOthers) {
  std::string email = unique_email("out");
  auto up = runtime::block_on(sign_up(email, "Sign-Out-Now-42"));
  ASSERT_TRUE(up.ok()) << up.message();
  std::string user_id(boost::json::parse(*up).at("session").at("userId").as_string());
  // Taken before sign-out empties the keyring, so that the old refresh token can be tried at the
  // end.
  auto creds = read_credentials_blocking();
  fs::create_directories(data / "users" / user_id / "boards");
  // Both boards belong to someone else. The first is purged, while the second has a space in its
  // id and is left in the list. The first has no name either, so the event reports it as
  // "Untitled".
  std::ofstream(data / "users" / user_id / "boards.json")
      << R"({"version":"0.4.0","boards":[{"id":"other1","userId":"someone-else","extra":1},{"id":"bad id","userId":"someone-else"}]})";
  auto out = runtime::block_on(sign_out());
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(data_roots::current_user_id(), std::nullopt);
  EXPECT_FALSE(read_credentials_blocking()->refresh_token);
  EXPECT_EQ(events.count("team-boards-purged", R"({"count":1,"boardNames":["Untitled"]})"), 1u);
  EXPECT_EQ(events.count("auth-token-changed", R"({"signed_in":false})"), 1u);
  std::ifstream in(data / "users" / user_id / "boards.json");
  std::stringstream left;
  left << in.rdbuf();
  // The list is read back from disk, so this checks what sign-out wrote and not just what it
  // announced.
  auto remaining = boost::json::parse(left.str()).at("boards").as_array();
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].at("id"), "bad id");
  // The server no longer honours the session's refresh token.
  auto client = cloud_client_from_env();
  EXPECT_EQ(refresh_session(*client, *creds->refresh_token).message(), kSessionExpired);
}

// Signing out on one computer leaves the account's other computers signed
// in: their tokens still read the account's boards and still refresh.
TEST_F(AuthBackendTest, SignOutEndsOnlyThisComputersSession) {
  std::string email = unique_email("elsewhere");
  const std::string password = "Sign-Out-Here-42";
  auto up = runtime::block_on(sign_up(email, password));
  ASSERT_TRUE(up.ok()) << up.message();

  // Another computer signs in to the same account.
  auto http = HttpClient::create(RedirectPolicy::none);
  // Signs in by a plain request instead of sign_in, so the second session stays out of this
  // process's keyring and the later sign_out can't pick it up.
  HttpRequest in;
  in.method = "POST";
  in.url = g_backend->url() + "/auth/v1/token?grant_type=password";
  in.headers = {{"apikey", g_backend->key()}, {"Content-Type", "application/json"}};
  in.body = boost::json::serialize(boost::json::object{{"email", email}, {"password", password}});
  auto other = http->send(in);
  ASSERT_TRUE(other.ok() && other->response.status == 200) << (other.ok() ? other->response.body : other.message());
  const std::string other_access = json_field(other->response.body, "access_token");
  const std::string other_refresh = json_field(other->response.body, "refresh_token");

  auto out = runtime::block_on(sign_out());
  ASSERT_TRUE(out.ok()) << out.message();

  HttpRequest read;
  read.url = g_backend->url() + "/rest/v1/boards?select=id";
  // The bearer token is the other computer's, while the apikey header carries the shared
  // publishable key.
  read.headers = {{"apikey", g_backend->key()}, {"Authorization", "Bearer " + other_access}};
  auto boards = http->send(read);
  ASSERT_TRUE(boards.ok()) << boards.message();
  EXPECT_EQ(boards->response.status, 200) << boards->response.body;
  auto client = cloud_client_from_env();
  // Tried in addition to the read above, because an access token that still works doesn't prove
  // that the session can be renewed.
  auto refreshed = refresh_session(*client, other_refresh);
  EXPECT_TRUE(refreshed.ok()) << refreshed.message();
}

TEST_F(AuthBackendTest, GoogleSignInThroughTheLoopbackCallback) {
  std::string email = unique_email("google");
  // Has to be set before the sign-in starts, since open_url calls the browser from within the
  // flow.
  follow_in_browser(email);
  auto signed_in = runtime::block_on(sign_in_with_oauth("google", std::nullopt));
  ASSERT_TRUE(signed_in.ok()) << signed_in.message() << g_backend->log();
  EXPECT_EQ(json_field(*signed_in, "email"), email);
  std::string user_id = json_field(*signed_in, "userId");
  EXPECT_EQ(read_credentials_blocking()->user_id, user_id);
  EXPECT_EQ(data_roots::current_user_id(), user_id);
  // The callback address is percent-encoded inside the query, so the text stops at the encoded
  // colon; the port after it differs from run to run.
  EXPECT_NE(opened.find("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A"),
            std::string::npos)
      << opened;
  // The authorize request carries a PKCE challenge, which ties the returned code to the verifier
  // held by this flow.
  EXPECT_NE(opened.find("&code_challenge_method=s256"), std::string::npos);

  // Re-authentication as the same account passes; as another it is revoked
  // and changes nothing here.
  EXPECT_TRUE(runtime::block_on(sign_in_with_oauth("google", user_id)).ok());
  // From here the browser consents as another address while the flow still expects user_id, which
  // produces the mismatch.
  follow_in_browser(unique_email("intruder"));
  auto mismatch = runtime::block_on(sign_in_with_oauth("google", user_id));
  EXPECT_EQ(mismatch.message(), "OAUTH_ACCOUNT_MISMATCH: signed in as a different account");
  EXPECT_EQ(read_credentials_blocking()->user_id, user_id);

  // Makes the consent step fail. The message joins the error and its code from the callback with a
  // colon, after the prefix OAUTH_PROVIDER_ERROR.
  patch_auth(R"({"googleError":"user_banned"})");
  auto refused = runtime::block_on(sign_in_with_oauth("google", std::nullopt));
  EXPECT_EQ(refused.message(), "OAUTH_PROVIDER_ERROR:server_error:user_banned");
  patch_auth(R"({"googleError":null})");

  // Provider names are matched exactly, so the capital letter is enough for a refusal.
  EXPECT_EQ(runtime::block_on(sign_in_with_oauth("Google", std::nullopt)).message(), "Unsupported sign-in provider");
}

TEST_F(AuthBackendTest, AWaitingGoogleSignInEndsOnCancelOrANewerAttempt) {
  browser = nullptr;  // the browser never comes back
  auto run = [] { return runtime::block_on(sign_in_with_oauth("google", std::nullopt)); };
  // Both start as failures with a text of their own, so a flow that did not run can't be mistaken
  // for a cancelled one.
  Result<std::string> first = fail("not run"), second = fail("not run");
  std::thread a([&] { first = run(); });
  // Gives the first sign-in time to reach its wait, so that the second finds something to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::thread b([&] { second = run(); });  // ends the first
  // Returns only once the second attempt has ended the first, as nothing else in the test would.
  a.join();
  EXPECT_EQ(first.message(), "OAUTH_CANCELLED: sign-in was cancelled");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // By now the second is the one waiting, so the cancel reaches it and b can be joined.
  cancel_oauth_sign_in();
  b.join();
  EXPECT_EQ(second.message(), "OAUTH_CANCELLED: sign-in was cancelled");
  cancel_oauth_sign_in();  // nothing waiting: nothing happens
  EXPECT_FALSE(read_credentials_blocking()->refresh_token);
}

// A clock the test moves by hand: it is told the flow's limit and lets the
// limit pass when the test says so.
class HandClock : public CallbackClock {
 public:
  // Answers true when the callback arrived and false when the limit passed. Both cases wake the
  // same wakeup, so the passed flag tells them apart. The first lock ends before the wait, because
  // let_limit_pass needs the mutex while this coroutine is suspended.
  runtime::Task<bool> wait(runtime::Wakeup arrived, std::chrono::seconds limit) override {
    {
      std::lock_guard l(mutex);
      asked = limit;
      waiting = arrived;
    }
    // Comes after asked and waiting are set, so whoever awaited started can read the limit and
    // call let_limit_pass.
    started.wake();
    co_await arrived.wait();
    std::lock_guard l(mutex);
    co_return !passed;
  }
  // Requires that wait has begun, since waiting is empty before that. The flag is set before the
  // wake so that the resumed flow sees it.
  void let_limit_pass() {
    std::lock_guard l(mutex);
    passed = true;
    waiting->wake();
  }
  std::mutex mutex;
  std::chrono::seconds asked{0};
  std::optional<runtime::Wakeup> waiting;
  bool passed = false;
  runtime::Wakeup started;
};

TEST_F(AuthBackendTest, AGoogleSignInWithoutACallbackEndsAfterFiveMinutesAndClosesItsListener) {
  browser = nullptr;  // the browser never comes back
  auto clock = std::make_shared<HandClock>();
  // Installed before the flow starts, so the sign-in asks this clock and the test needn't last
  // five real minutes.
  set_callback_clock_for_tests(clock);
  Result<std::string> result = fail("not run");
  std::thread flow([&] { result = runtime::block_on(sign_in_with_oauth("google", std::nullopt)); });
  // Holds the test until the flow is waiting; opened and asked are filled in by then.
  runtime::block_on(clock->started.wait());
  EXPECT_EQ(clock->asked, std::chrono::seconds(300));
  // The listener is up while the flow waits.
  auto port_at = opened.find("127.0.0.1%3A");
  ASSERT_NE(port_at, std::string::npos) << opened;
  std::string port = opened.substr(port_at + 12, opened.find("%2F", port_at) - port_at - 12);
  auto http = HttpClient::create(RedirectPolicy::none);
  HttpRequest probe;
  // A path that isn't the callback, so it gets a 404 and the flow goes on waiting.
  probe.url = "http://127.0.0.1:" + port + "/favicon.ico";
  auto before = http->send(probe);
  ASSERT_TRUE(before.ok()) << before.message();
  EXPECT_EQ(before->response.status, 404);

  clock->let_limit_pass();
  flow.join();
  // Done after the join, when the flow no longer uses the clock, and before the last sign-in,
  // which must not wait on it.
  set_callback_clock_for_tests(nullptr);
  EXPECT_EQ(result.message(), "OAUTH_TIMEOUT: no sign-in callback within 300s");
  // The same request that was answered before must now fail to get a response at all.
  EXPECT_FALSE(http->send(probe).ok()) << "the callback listener is still open";
  EXPECT_FALSE(read_credentials_blocking()->refresh_token);
  EXPECT_EQ(data_roots::current_user_id(), std::nullopt);
  // Nothing is left waiting: a new sign-in runs to its end.
  follow_in_browser(unique_email("after-timeout"));
  auto again = runtime::block_on(sign_in_with_oauth("google", std::nullopt));
  EXPECT_TRUE(again.ok()) << again.message();
}

}  // namespace
}  // namespace quenza::cloud::auth
