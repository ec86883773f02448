// The loopback listener of the browser sign-in, spoken to over real sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "cloud/auth/oauth.h"

namespace quenza::cloud::auth {
namespace {

// Plays the browser against a real loopback listener: raw request bytes go in, and the tests
// compare the status line, the page and the outcome handed to the callback. Served starts the
// listener and collects outcomes under a mutex, while exchange() connects, writes one request and
// reads until the connection closes. A listener stops after its first usable callback, so a test
// that needs several outcomes makes several of them. The remaining tests call the page, query and
// PKCE functions directly, with no socket. This constant is the state value the listener is told
// to expect.
constexpr std::string_view kState = "AbCdEfGhIjKlMnOpQrStUv";

// Returns -1 if the connection is refused, which the tests use to see that the listener has gone.
// Otherwise the caller owns the descriptor and must close it.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Without a limit on receiving, a server that neither answers nor closes would hang the test
  // run; now the read fails after 15 seconds.
  timeval tv{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Stops at end of stream and on an error or time-out alike, returning what has arrived so far. It
// relies on the server closing the connection after its answer.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string exchange(std::uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  // The marker cannot be mistaken for an HTTP status line, so a test can compare it like any other
  // answer.
  if (fd < 0) return "<no connection>";
  (void)!::write(fd, request.data(), request.size());
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

struct Served {
  std::unique_ptr<OAuthCallbackServer> server;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<CallbackOutcome> outcomes;

  Served() {
    auto bound = OAuthCallbackServer::bind_loopback();
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(bound.ok());
    server = std::move(*bound);
    // The callback keeps a pointer to this object, so it must stay where it is while the server
    // runs.
    server->serve(std::string(kState), [this](CallbackOutcome o) {
      std::lock_guard lock(mutex);
      outcomes.push_back(std::move(o));
      cv.notify_all();
    });
  }
  std::uint16_t port() const { return server->port(); }
  // Waits at most 5 seconds and gives nullopt if nothing came. The condition is tested before
  // sleeping, so an outcome that arrived earlier is not missed. The outcome is copied and stays in
  // the list.
  std::optional<CallbackOutcome> wait_outcome() {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return !outcomes.empty(); });
    if (outcomes.empty()) return std::nullopt;
    return outcomes.front();
  }
};

// If there is no line break, find() gives npos and the whole text is returned, so the "<no
// connection>" marker passes through unchanged.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// The rest is appended as it stands, so callers write their own ampersand and percent-encoding.
std::string with_state(std::string_view rest) { return "/callback?state=" + std::string(kState) + std::string(rest); }

TEST(OAuthCallback, RequestsThatAreNotAUsableCallbackAreAnsweredAndIgnored) {
  Served s;
  // A wrong or missing state gets the same 404 as an unknown path. With the right state, a missing
  // or empty code is a 400 and a POST a 405. The last request never ends its headers and is
  // stopped for its size.
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {get("/callback?state=wrong&code=abc"), "HTTP/1.1 404 Not Found"},
      {get("/callback?code=abc"), "HTTP/1.1 404 Not Found"},
      {get("/favicon.ico"), "HTTP/1.1 404 Not Found"},
      {"POST " + with_state("&code=abc") + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET " + with_state("&code=abc") + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET callback?state=x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {get(with_state("")), "HTTP/1.1 400 Bad Request"},
      {get(with_state("&code=")), "HTTP/1.1 400 Bad Request"},
      {"GET /callback?" + std::string(9000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line(exchange(s.port(), c.request)), c.status) << c.request.substr(0, 60);
  // None of the nine requests may reach the callback, or a stray request could end the sign-in.
  EXPECT_TRUE(s.outcomes.empty());
  // Still waiting: a correct callback afterwards is taken.
  std::string answer = exchange(s.port(), get(with_state("&code=a%2Bb+c")));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("<title>Return to Quenza</title>"), std::string::npos);
  auto outcome = s.wait_outcome();
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(*outcome));
  // Form decoding turns %2B into a plus sign and a bare plus into a space, so "a%2Bb+c" becomes
  // "a+b c".
  EXPECT_EQ(std::get<CallbackCode>(*outcome).code, "a+b c");
  // The first usable callback ends the listener.
  EXPECT_EQ(exchange(s.port(), get(with_state("&code=again"))), "<no connection>");
}

TEST(OAuthCallback, ProviderErrorsAreReducedToSafeCodes) {
  // Missing values, 65 letters, a hyphen and an encoded colon all come out as "unknown". In the
  // third case a code is present too, and the error wins.
  struct Case {
    std::string query;
    std::string error, error_code;
  } cases[] = {
      {"&error=access_denied&error_description=The+user+said+no", "access_denied", "unknown"},
      {"&error_description=only", "unknown", "unknown"},
      {"&code=abc&error=server_error&error_code=user_banned", "server_error", "user_banned"},
      {"&error=" + std::string(65, 'a'), "unknown", "unknown"},
      {"&error=a-b&error_code=x%3Ay", "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    // wait_outcome() returns the first outcome collected, so each case needs a listener of its
    // own.
    Served s;
    std::string answer = exchange(s.port(), get(with_state(c.query)));
    // The status is 200 even though the sign-in failed; only the page title and the outcome tell
    // the two apart.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("<title>Sign-in did not complete</title>"), std::string::npos);
    auto outcome = s.wait_outcome();
    ASSERT_TRUE(outcome && std::holds_alternative<CallbackProviderError>(*outcome)) << c.query;
    EXPECT_EQ(std::get<CallbackProviderError>(*outcome).error, c.error) << c.query;
    EXPECT_EQ(std::get<CallbackProviderError>(*outcome).error_code, c.error_code) << c.query;
  }
}

TEST(OAuthCallback, PagesAreByteExact) {
  std::string page = callback_response(404);
  std::string body =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\"><title>Not found</title><style>body{font-family:system-ui,"
      "sans-serif;display:flex;min-height:100vh;margin:0;align-items:center;justify-content:center;text-align:center;"
      "padding:1rem}h1{font-size:1.25rem}p{color:#555}</style></head><body><main><h1>Not found</h1><p></p></main>"
      "</body></html>";
  // The length is computed from the body above, so a change to the page text needs only that text
  // edited here.
  EXPECT_EQ(page, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) +
                      "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: "
                      "default-src 'none'; style-src 'unsafe-inline'\r\nX-Content-Type-Options: nosniff\r\n"
                      "Connection: close\r\n\r\n" +
                      body);
  EXPECT_NE(callback_response(503).find("<h1>Busy</h1><p>Try again.</p>"), std::string::npos);
}

TEST(OAuthCallback, BeyondSixteenOpenConnectionsTheNextAreToldBusy) {
  Served s;
  std::vector<int> idle;
  // These connections send nothing, so each keeps its place while the server waits for a request.
  for (int i = 0; i < 16; ++i) idle.push_back(connect_to(s.port()));
  // connect() can return before the server has accepted the connection, so the pause lets it take
  // in all sixteen first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int extra = connect_to(s.port());
  // No request is sent on this connection: the busy answer has to come without one.
  std::string answer = read_all(extra);
  ::close(extra);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable");
  for (int fd : idle) ::close(fd);
}

TEST(OAuthCallback, QueryParametersDecodeAsAForm) {
  // The first of two equal names wins, and the plus is read as a space.
  EXPECT_EQ(query_param("a=1&b=x+y&b=2", "b"), "x y");
  // A name without an equals sign is present with an empty value, unlike the missing name below,
  // which gives nullopt. Empty pieces between ampersands are skipped.
  EXPECT_EQ(query_param("&&flag&c=%41%zz", "flag"), "");
  // %41 is decoded to "A", while "%zz" is not valid hex and stays as written instead of failing
  // the whole query.
  EXPECT_EQ(query_param("c=%41%zz", "c"), "A%zz");
  EXPECT_EQ(query_param("c=1", "d"), std::nullopt);
}

TEST(Pkce, VerifierChallengeAndStateAreUrlSafeOfTheRightLength) {
  auto verifier = random_url_safe_token(32);
  auto state = random_url_safe_token(16);
  ASSERT_TRUE(verifier.ok() && state.ok());
  // 32 bytes are 256 bits; at 6 bits a character without padding that takes 43 characters. The 16
  // bytes of the state, 128 bits, take 22.
  EXPECT_EQ(verifier->size(), 43u);
  EXPECT_EQ(state->size(), 22u);
  std::string challenge = pkce_challenge(*verifier);
  // A SHA-256 digest is 32 bytes whatever the input, hence 43 characters again.
  EXPECT_EQ(challenge.size(), 43u);
  for (const auto& text : {*verifier, *state, challenge})
    for (char c : text) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << text;
  // base64url(SHA-256) of a known verifier, worked out independently.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk"), "ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc");
}

}  // namespace
}  // namespace quenza::cloud::auth
