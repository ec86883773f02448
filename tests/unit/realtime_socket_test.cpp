// Realtime sockets against a small WebSocket server of the test's own on
// 127.0.0.1: the upgrade request, frames both ways, the token swap, and the
// ways a socket ends (closes with and without a code, a reset, a server
// that never upgrades), plus the URL checks and the registry's limits.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "cloud/realtime_socket/realtime_socket.h"
#include "cloud/realtime_socket/token_swap.h"
#include "files/log.h"

using namespace quenza;
using namespace quenza::cloud;
using namespace quenza::cloud::realtime;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Answers each text with "echo:" + text, and acts on a few commands.
class EchoServer {
 public:
  // Port 0 lets the system choose a free port, which port() reads back. The accept thread starts
  // in the body, when every member, including those declared after thread_, is already
  // constructed.
  EchoServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters. The accept thread is stopped and joined first, so no session can be added
  // while the lists are walked; then the connections are shut down, which ends blocked reads, and
  // only then are the session threads joined.
  ~EchoServer() {
    stopping_ = true;
    {
      // Wakes the blocked accept.
      tcp::socket poke(io_);
      boost::system::error_code ec;
      poke.connect(acceptor_.local_endpoint(), ec);
    }
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : sessions_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::string url(std::string_view query = "?apikey=key_1&vsn=2.0.0") const {
    return "ws://127.0.0.1:" + std::to_string(port()) + "/realtime/v1/websocket" + std::string(query);
  }

  // Waits until at least n messages have arrived in total, counted from the server's start. After
  // 20 seconds it returns what there is, so callers check the size.
  std::vector<std::string> wait_received(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= n; });
    return received_;
  }
  std::string request_head() {
    std::lock_guard lock(mutex_);
    return head_;
  }
  // Empty when no closing handshake was seen within 20 seconds. A close that carried no status
  // gives a reason with code none, which is a different answer.
  std::optional<websocket::close_reason> wait_close() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return client_closed_; });
    return close_;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // The flag is checked after accept as well, because the connection that wakes this thread on
      // shutdown is itself a successful accept.
      if (ec || stopping_) return;
      std::lock_guard lock(mutex_);
      // The descriptor is noted before the socket is moved into the session's lambda, since a
      // moved-from socket no longer has it.
      fds_.push_back(s.native_handle());
      sessions_.emplace_back([this, s = std::move(s)]() mutable { session(std::move(s)); });
    }
  }
  void session(tcp::socket s) {
    try {
      beast::flat_buffer buf;
      http::request<http::string_body> req;
      // The request is read by hand so that its head can be recorded; accept then answers this
      // same request instead of reading another.
      http::read(s, buf, req);
      {
        std::ostringstream head;
        head << req.method_string() << " " << req.target() << "\n";
        for (const auto& f : req) head << f.name_string() << ": " << f.value() << "\n";
        std::lock_guard lock(mutex_);
        head_ = head.str();
      }
      websocket::stream<tcp::socket> ws(std::move(s));
      ws.accept(req);
      for (;;) {
        // A new buffer for each message, because read appends to what the buffer already holds.
        beast::flat_buffer in;
        boost::system::error_code ec;
        ws.read(in, ec);
        // Reported once the closing handshake is complete, so reason() holds what the client sent
        // in its close frame.
        if (ec == websocket::error::closed) {
          std::lock_guard lock(mutex_);
          client_closed_ = true;
          close_ = ws.reason();
          cv_.notify_all();
          return;
        }
        // Any other error, such as a shut down connection, ends the session without marking a
        // close by the client.
        if (ec) return;
        std::string text = beast::buffers_to_string(in.data());
        bool binary = !ws.got_text();
        {
          std::lock_guard lock(mutex_);
          // Binary messages are recorded by size only, so three bytes show up as "binary:3".
          received_.push_back(binary ? "binary:" + std::to_string(text.size()) : text);
          cv_.notify_all();
        }
        if (text == "close-4000") {
          // The cast is needed because 4000 lies in the range left to applications and has no
          // named constant.
          ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye"));
        } else if (text == "close-plain") {
          // With code none the close frame has an empty body, so the client gets neither code nor
          // reason.
          ws.close(websocket::close_reason(websocket::close_code::none));
        } else if (text == "reset") {
          // Lingering for zero seconds makes close send a TCP reset instead of an orderly end, so
          // the client's read fails with no close frame before it.
          ws.next_layer().set_option(asio::socket_base::linger(true, 0));
          ws.next_layer().close();
          return;
        } else if (!binary) {
          // Only text is echoed. A test that counts page events must not expect one for a binary
          // frame or for the commands above.
          ws.text(true);
          ws.write(asio::buffer("echo:" + text));
        }
      }
    } catch (const std::exception&) {
      // The client went away.
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> received_;
  std::vector<int> fds_;
  std::vector<std::thread> sessions_;
  std::string head_;
  bool client_closed_ = false;
  std::optional<websocket::close_reason> close_;
};

// What the page would receive.
struct PageSide {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> events;
  // Stores each event in the JSON form the page would get, so tests compare whole strings. The
  // lambda points to this object, and the lock is there because events arrive while the test
  // thread is waiting.
  EventSink sink() {
    return [this](const RealtimeSocketEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(event_json(e));
      cv.notify_all();
      return true;
    };
  }
  // n counts all events since the fixture was made, because the list is never cleared. On timeout
  // the shorter list comes back.
  std::vector<std::string> wait(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; });
    return events;
  }
};

// Reports that there is no user token, which is not an error: the placeholder in a join frame is
// then replaced by the project's key.
TokenProvider signed_out() {
  return []() -> runtime::Task<TokenOutcome> { co_return NoToken{}; };
}
OutgoingMessage text(std::string t) { return {OutgoingMessage::Text{std::move(t)}}; }

// Each test gets its own registry, page and log list. The registry is a shared_ptr because
// connecting takes shared ownership of it, while sending and disconnecting take a plain reference.
class RealtimeSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_sink = files::log::set_sink([this](files::log::Level, std::string_view, std::string_view m) {
      std::lock_guard lock(log_mutex);
      logs.emplace_back(m);
    });
  }
  void TearDown() override { files::log::set_sink(old_sink); }
  Result<std::uint32_t> connect(const std::string& base, const std::string& url, TokenProvider tokens = signed_out()) {
    return runtime::block_on(
        connect_realtime_socket(sockets, {base, "sb_publishable_key"}, url, std::move(tokens), page.sink()));
  }
  bool registered(std::uint32_t id) {
    // Entries can disappear while a test runs, when the server ends a connection, so the
    // registry's own mutex guards the lookup.
    std::lock_guard lock(sockets->mutex);
    return sockets->sockets.count(id) != 0;
  }
  bool logged(std::string_view needle) {
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  void wait_gone(std::uint32_t id) {
    // Polls for at most about 4 seconds (400 times 10 ms) and reports nothing, so the caller
    // checks registered again.
    for (int k = 0; k < 400 && registered(id); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::shared_ptr<RealtimeSockets> sockets = std::make_shared<RealtimeSockets>();
  PageSide page;
  std::mutex log_mutex;
  std::vector<std::string> logs;
  files::log::Sink old_sink;
};

TEST_F(RealtimeSocketTest, TheUpgradeCarriesOnlyTheFiveHeadersAndTheQueryAsWritten) {
  EchoServer server;
  auto id = connect(server.base(), server.url());
  ASSERT_TRUE(id.ok()) << id.message();
  EXPECT_EQ(*id, 0u);
  std::string head = server.request_head();
  std::istringstream lines(head);
  std::string line;
  std::vector<std::string> names;
  // The first recorded line is method and target, not a header, so it is taken off before the
  // names are collected.
  std::getline(lines, line);
  EXPECT_EQ(line, "GET /realtime/v1/websocket?apikey=key_1&vsn=2.0.0");
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(':')));
  // Compares the whole list, order included, so one extra header of any kind fails the test.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Connection", "Upgrade", "Sec-WebSocket-Version",
                                             "Sec-WebSocket-Key"}))
      << head;
  EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
  ASSERT_TRUE(disconnect_realtime_socket(*sockets, *id).ok());
}

TEST_F(RealtimeSocketTest, FramesGoBothWaysAndOnlyJoinFramesGetTheKeyForThePlaceholder) {
  EchoServer server;
  auto id = connect(server.base(), server.url());
  ASSERT_TRUE(id.ok()) << id.message();
  const std::string ph = std::string(kPlaceholderTokenPrefix) + "0";
  std::string join = R"(["1","1","realtime:x","phx_join",{"access_token":")" + ph + R"(","config":{}}])";
  std::string leave = R"(["1","2","realtime:x","phx_leave",{"access_token":")" + ph + R"("}])";
  // Queued out of order: the wire order is the sequence order.
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 1, text(leave)).ok());
  // Frame 1 was queued first and waits; offering 0 makes both due, in the order 0, 1.
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 0, text(join)).ok());
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 2, {OutgoingMessage::Binary{{1, 2, 3}}}).ok());
  auto got = server.wait_received(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], R"(["1","1","realtime:x","phx_join",{"access_token":"sb_publishable_key","config":{}}])");
  // The leave frame arrives with its placeholder untouched, since only join and token frames are
  // rewritten.
  EXPECT_EQ(got[1], leave);
  EXPECT_EQ(got[2], "binary:3");
  // Two events for three frames, as the server does not echo the binary one.
  auto events = page.wait(2);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], R"({"type":"Text","data":"echo:[\"1\",\"1\",\"realtime:x\",\"phx_join\",{\"access_token\":\"sb_publishable_key\",\"config\":{}}]"})");
  ASSERT_TRUE(disconnect_realtime_socket(*sockets, *id).ok());
  auto close = server.wait_close();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, websocket::close_code::none) << "the client's close carries no status code";
  // The first disconnect removed the entry, so the same id is now unknown.
  EXPECT_EQ(disconnect_realtime_socket(*sockets, *id).message(), "unknown realtime socket 0");
}

TEST_F(RealtimeSocketTest, AFrameWithoutATokenIsDroppedAndTheNextStillGoes) {
  EchoServer server;
  // An error differs from having no token: the frame is dropped and the project's key is not used
  // in its place.
  TokenProvider failing = []() -> runtime::Task<TokenOutcome> { co_return Error("keyring unreachable"); };
  auto id = connect(server.base(), server.url(), failing);
  ASSERT_TRUE(id.ok()) << id.message();
  std::string join = R"(["1","1","realtime:x","phx_join",{"access_token":")" + std::string(kPlaceholderTokenPrefix) + R"(7"}])";
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 0, text(join)).ok());
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 1, text("after")).ok());
  auto got = server.wait_received(1);
  // The dropped frame still uses up number 0, otherwise "after" with number 1 would wait for it
  // for ever.
  EXPECT_EQ(got, std::vector<std::string>{"after"});
  // One event for the dropped frame and one for the echo of "after".
  auto events = page.wait(2);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0], R"j({"type":"Error","data":"realtime frame dropped: no access token (keyring unreachable)"})j");
  (void)disconnect_realtime_socket(*sockets, *id);
}

TEST_F(RealtimeSocketTest, FramesOverOneMebibyteAreRefusedAndDoNotHoldUpTheRest) {
  EchoServer server;
  auto id = connect(server.base(), server.url());
  ASSERT_TRUE(id.ok()) << id.message();
  // One byte over the limit. The refused number 0 has to be passed over, or frames 1 and 2 would
  // never become due.
  auto refused = send_realtime_frame(*sockets, *id, 0, text(std::string(kMaxFrameBytes + 1, 'x')));
  EXPECT_EQ(refused.message(), "realtime frame refused: 1048577 bytes is over 1048576");
  // Exactly 1048576 bytes is still accepted, so the limit itself is allowed.
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 1, text(std::string(kMaxFrameBytes, 'y'))).ok());
  ASSERT_TRUE(send_realtime_frame(*sockets, *id, 2, text("small")).ok());
  auto got = server.wait_received(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), kMaxFrameBytes);
  EXPECT_EQ(got[1], "small");
  (void)disconnect_realtime_socket(*sockets, *id);
}

TEST_F(RealtimeSocketTest, HowTheServerEndsASocketIsWhatThePageHears) {
  struct Case {
    const char* command;
    const char* event;
  } cases[] = {
      {"close-4000", R"({"type":"Close","data":{"code":4000,"reason":"bye"}})"},
      {"close-plain", R"({"type":"Close","data":null})"},
      {"reset", R"({"type":"Close","data":null})"},
  };
  EchoServer server;
  // The page's list grows over all three cases, so each one waits for a single event beyond those
  // already seen.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    auto id = connect(server.base(), server.url());
    ASSERT_TRUE(id.ok()) << id.message();
    ASSERT_TRUE(send_realtime_frame(*sockets, *id, 0, text(c.command)).ok());
    auto events = page.wait(seen + 1);
    ASSERT_EQ(events.size(), seen + 1) << c.command;
    EXPECT_EQ(events.back(), c.event) << c.command;
    seen = events.size();
    // The page can hear of the close before the entry has left the registry, so the check has to
    // wait for it.
    wait_gone(*id);
    EXPECT_FALSE(registered(*id)) << c.command;
    auto after = send_realtime_frame(*sockets, *id, 1, text("late"));
    EXPECT_EQ(after.message(), "unknown realtime socket " + std::to_string(*id));
  }
  // The page hears the same null close for a reset as for a plain close; the read failure is
  // looked for in the log instead.
  EXPECT_TRUE(logged("realtime socket read failed: "));
}

TEST_F(RealtimeSocketTest, AServerThatNeverUpgradesTimesOutAndLeavesNoEntry) {
  asio::io_context io;
  // Listens but never accepts. The system still completes the TCP connection from its queue, so
  // the client connects and then waits for an upgrade answer that does not come. The test
  // therefore takes the full 15 seconds.
  tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::string base = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  auto id = connect(base, "ws" + base.substr(4) + "/realtime/v1/websocket");
  EXPECT_EQ(id.message(), "realtime socket connect timed out after 15s");
  EXPECT_TRUE(sockets->sockets.empty());
  EXPECT_TRUE(logged("realtime socket connect timed out after 15s"));
  // A refused connection gives the connect failure; neither used the next id.
  silent.close();
  // Nothing listens on the port any more, so this attempt fails at once instead of timing out.
  auto refused = connect(base, "ws" + base.substr(4) + "/realtime/v1/websocket");
  EXPECT_TRUE(refused.message().starts_with("realtime socket connect failed: ")) << refused.message();
  // The timed-out attempt took id 0 and the refused one id 1, although neither left an entry, so 2
  // comes next.
  EXPECT_EQ(sockets->next_id, 2u) << "ids are taken once a connect passes its checks";
}

TEST_F(RealtimeSocketTest, AtMostFourSocketsAndIdsAreNeverReused) {
  EchoServer server;
  std::vector<std::uint32_t> ids;
  for (int k = 0; k < 4; ++k) ids.push_back(*connect(server.base(), server.url()));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // Turned away by the limit before an id is taken, which is why the next successful connect gets
  // 4 and not 5.
  EXPECT_EQ(connect(server.base(), server.url()).message(), "realtime socket refused: 4 already open");
  ASSERT_TRUE(disconnect_realtime_socket(*sockets, 1).ok());
  // Closing socket 1 frees a place but not its number.
  EXPECT_EQ(*connect(server.base(), server.url()), 4u);
  // Open at this point are 0, 2, 3 and 4.
  EXPECT_EQ(close_all_realtime_sockets(*sockets), 4u);
  EXPECT_TRUE(sockets->sockets.empty());
  // Closing everything does not set the counter back, so a late call with an old id cannot reach a
  // newer socket.
  EXPECT_EQ(sockets->next_id, 5u);
}

TEST(RealtimeUrlCheck, OnlyTheProjectsRealtimeEndpoint) {
  struct Case {
    std::string project, requested, refusal;  // empty refusal: admitted
  } cases[] = {
      {"https://p.example.co", "wss://p.example.co/realtime/v1/websocket?apikey=k&vsn=2.0.0", ""},
      {"https://p.example.co", "wss://P.EXAMPLE.CO/realtime/v1/websocket", ""},
      {"https://p.example.co", "wss://p.example.co:443/realtime/v1/websocket", ""},
      {"https://p.example.co", "wss://p.example.co/realtime/v1/./websocket", ""},
      {"https://p.example.co", "ws://p.example.co/realtime/v1/websocket", "wrong scheme for the configured project"},
      {"https://p.example.co", "wss://p.example.co:444/realtime/v1/websocket", "not the configured project's port"},
      {"https://p.example.co", "wss://user@p.example.co/realtime/v1/websocket", "userinfo is not allowed"},
      {"https://p.example.co", "wss://:pw@p.example.co/realtime/v1/websocket", "userinfo is not allowed"},
      {"https://p.example.co", "wss://evil.example/realtime/v1/websocket", "not the configured project's host"},
      {"https://p.example.co", "wss://p.example.co/realtime/v1/websocket/", "not the Realtime endpoint"},
      {"https://p.example.co", "wss://p.example.co/realtime/v1/websocket#", "fragments are not allowed"},
      {"https://p.example.co", "not a url", "the requested URL does not parse"},
      {"ftp://p.example.co", "whatever", "the configured Supabase URL is not http(s)"},
      {"", "wss://p.example.co/realtime/v1/websocket", "no Supabase project URL is configured"},
      {"http://127.0.0.1:54321", "ws://127.0.0.1:54321/realtime/v1/websocket", ""},
  };
  // The admitted rows show that URLs are compared by meaning, not by spelling: host names ignore
  // case, 443 is the default port of wss, and "/./" drops out of the path. A trailing slash or an
  // empty fragment is still refused. In the ftp row the requested text is no URL either, yet the
  // answer is about the project, so the project's URL is checked first.
  for (const auto& c : cases) {
    auto r = check_realtime_url(c.project, c.requested);
    if (c.refusal.empty())
      EXPECT_TRUE(r.ok()) << c.requested << ": " << r.message();
    else
      EXPECT_EQ(r.message(), "realtime socket refused: " + c.refusal) << c.requested;
  }
}

}  // namespace

#include <cstdlib>

#include "dispatch_fakes.h"
#include "app/register_handlers.h"
#include "lib/dispatch.h"

namespace {

// Runs the same connect, send and disconnect through the command dispatcher, with JSON arguments
// and answers. The project's URL and key come from the environment here, and the registry is one
// placed in the app's state; the fixture's own registry and page are not used.
TEST_F(RealtimeSocketTest, TheCommandsConnectSendAndDisconnectWithEventsOnThePagesChannel) {
  EchoServer server;
  ::setenv("QUENZA_SUPABASE_URL", server.base().c_str(), 1);
  ::setenv("QUENZA_SUPABASE_ANON_KEY", "sb_publishable_key", 1);
  auto app = std::make_shared<quenza::testing::FakeApp>();
  ASSERT_TRUE(app->state().manage(std::make_shared<RealtimeSockets>()));
  // Dispatches one command for the shared app and blocks until its answer is recorded. The inner
  // check fails when the dispatcher does not take the command.
  auto run = [&](const std::string& command, const std::string& args) {
    auto call = quenza::testing::Call::json(command, args);
    call.request.app = app;
    EXPECT_TRUE(quenza::app::dispatch_command(call.request));
    return call.sink->wait();
  };
  auto id = run("realtime_socket_connect", R"({"url":")" + server.url() + R"(","onMessage":"__CHANNEL__:5"})");
  ASSERT_EQ(id.kind, quenza::testing::RecordedAnswer::json) << id.text;
  EXPECT_EQ(id.text, "0");
  EXPECT_EQ(run("realtime_socket_send", R"({"id":0,"seq":0,"message":{"data":"hello","type":"Text"}})").text, "null");
  // Only id 0 was ever given out, so 3 is unknown. The error text comes back as a JSON string,
  // hence the inner quotes.
  EXPECT_EQ(run("realtime_socket_send", R"({"id":3,"seq":0,"message":{"type":"Text","data":"x"}})").text,
            "\"unknown realtime socket 3\"");
  std::string echoed;
  // The echo arrives some time after the send has answered, so this polls for up to about 4
  // seconds. The app's lock is released before each sleep so that the message can be stored.
  for (int k = 0; k < 400 && echoed.empty(); ++k) {
    {
      std::lock_guard lock(app->mutex_);
      // Channel 5 is the number given in onMessage when connecting.
      for (const auto& m : app->channel_messages)
        if (m.channel == 5) echoed = m.message;
    }
    if (echoed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(echoed, R"({"type":"Text","data":"echo:hello"})");
  EXPECT_EQ(run("realtime_socket_disconnect", R"({"id":0})").text, "null");
  // A second disconnect is answered with an error rather than with null.
  EXPECT_EQ(run("realtime_socket_disconnect", R"({"id":0})").text, "\"unknown realtime socket 0\"");
  // Elsewhere than the project's endpoint: refused before any connection.
  auto refused = run("realtime_socket_connect", R"({"url":"ws://127.0.0.1:1/realtime/v1/websocket","onMessage":"__CHANNEL__:6"})");
  // Scheme, host and path fit the project and only the port differs, so the refusal names the
  // port.
  EXPECT_EQ(refused.text, "\"realtime socket refused: not the configured project's port\"");
  ::unsetenv("QUENZA_SUPABASE_URL");
  ::unsetenv("QUENZA_SUPABASE_ANON_KEY");
}

}  // namespace
