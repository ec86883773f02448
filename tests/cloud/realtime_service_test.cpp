// The realtime socket against the local backend's realtime service, speaking
// Phoenix's JSON frames (vsn 2.0.0) the way the page's realtime client does:
// the join with postgres_changes bindings, the heartbeat, a token change,
// broadcast and presence on a board's private topics, and a service that
// goes away and comes back (through a loopback proxy that can cut it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <condition_variable>
#include <mutex>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "cloud/client/http_client.h"
#include "cloud/realtime_socket/realtime_socket.h"
#include "cloud/realtime_socket/token_swap.h"

namespace quenza::cloud {
namespace {

namespace json = boost::json;
using realtime::OutgoingMessage;
using testing::Account;
using testing::backend;

// The account is signed up on the first call and kept in a function static, so the tests of one
// run share it and the same address is not registered twice.
Account& alice() {
  static Account a = backend().sign_up("rt-alice@example.com");
  return a;
}
Account& carol() {
  static Account a = backend().sign_up("rt-carol@example.com");
  return a;
}

// A PostgREST write as the given account; throws when it is refused.
void rest(const Account& who, const std::string& method, const std::string& path, const json::value& body) {
  auto c = backend().client();
  HttpRequest r;
  r.method = method;
  r.url = backend().url() + "/rest/v1/" + path;
  add_apikey_header(r, backend().key());
  r.headers.emplace_back("Authorization", "Bearer " + who.access_token);
  r.headers.emplace_back("Prefer", "return=minimal");
  set_json_body(r, json::serialize(body));
  auto sent = c.http.send(r);
  // Integer division keeps the first digit of the status: 201 / 100 is 2 and passes, 409 / 100 is
  // 4 and throws. A request that got no response throws too, with the transport's message in place
  // of the body.
  if (!sent || sent->response.status / 100 != 2)
    throw std::runtime_error(method + " " + path + ": " + (sent ? sent->response.body : sent.message()));
}

void insert_board(const Account& who, const std::string& id, const std::string& name) {
  rest(who, "POST", "boards", json::object{{"id", id}, {"name", name}, {"user_id", who.user_id}});
}

// What one page's realtime client sees of one socket: decoded Phoenix frames
// and the socket's end.
class Client {
 public:
  // The token lives in its own shared object, so the provider given to the socket reads whatever
  // set_token stored last. An empty base means the backend's own address; the outage test passes
  // the proxy's instead.
  explicit Client(std::string token, std::string base = {}) : token_(std::make_shared<Token>()) {
    token_->value = std::move(token);
    base_ = base.empty() ? backend().url() : std::move(base);
  }
  ~Client() {
    // The event sink holds a plain pointer to this object, so the socket is disconnected before
    // the members it writes to are destroyed. Without a successful connect there is no id and
    // nothing to end.
    if (id_) (void)realtime::disconnect_realtime_socket(*sockets_, *id_);
  }

  Result<std::uint32_t> connect() {
    std::string ws = "ws" + base_.substr(4) + "/realtime/v1/websocket?apikey=" + backend().key() + "&vsn=2.0.0";
    // The provider captures this copy of the shared pointer and not the client, so the token
    // object stays alive for as long as the provider does.
    auto token = token_;
    realtime::TokenProvider provider = [token]() -> runtime::Task<realtime::TokenOutcome> {
      std::lock_guard lock(token->mutex);
      co_return realtime::TokenOutcome{token->value};
    };
    // Events are stored under the lock and the waiters are woken, so a test thread blocked in
    // wait_frame or wait_closed looks at the list again after each one.
    realtime::EventSink sink = [this](const realtime::RealtimeSocketEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(json::parse(realtime::event_json(e)).as_object());
      cv_.notify_all();
      return true;
    };
    auto id = runtime::block_on(realtime::connect_realtime_socket(sockets_, {base_, backend().key()}, ws,
                                                                  std::move(provider), std::move(sink)));
    // A new socket starts its frame sequence at zero. The ref counter is left running, so a reply
    // on a second socket cannot be confused with one stored from the first.
    if (id) {
      id_ = *id;
      seq_ = 0;
    }
    return id;
  }
  // This changes what the provider hands out from now on and sends nothing itself. A channel that
  // is already joined learns of it through an access_token frame, which the test sends afterwards.
  void set_token(std::string t) {
    std::lock_guard lock(token_->mutex);
    token_->value = std::move(t);
  }

  // Sends [join_ref, ref, topic, event, payload] and answers its ref.
  std::string send(const std::string& topic, const std::string& event, json::value payload,
                   std::string join_ref = {}) {
    std::string ref = std::to_string(++ref_);
    // An empty join_ref goes out as JSON null, as for the join itself and the heartbeat. A
    // heartbeat sent right after the first join is [null,"2","phoenix","heartbeat",{}], since the
    // join took ref "1".
    json::array frame{join_ref.empty() ? json::value(nullptr) : json::value(join_ref), ref, topic, event,
                      std::move(payload)};
    // Needs an earlier successful connect, because the socket id is dereferenced unchecked. The
    // sequence number is used up even when the send fails.
    auto sent = realtime::send_realtime_frame(*sockets_, *id_, seq_++,
                                              {OutgoingMessage::Text{json::serialize(frame)}});
    if (!sent) throw std::runtime_error(sent.message());
    return ref;
  }

  // Joins with the page's placeholder in place of the token, as the page does.
  json::array join(const std::string& topic, json::object config) {
    std::string placeholder = std::string(realtime::kPlaceholderTokenPrefix) + "0";
    std::string ref = send(topic, "phx_join",
                           json::object{{"config", std::move(config)}, {"access_token", placeholder}, {"version", "test"}});
    // The ref of the join becomes the join_ref of later frames on this topic. Joining again, as
    // after a reconnect, replaces it.
    join_refs_[topic] = ref;
    // A refused join is returned like an accepted one, so the caller has to look at the status in
    // the payload.
    return reply_to(ref);
  }
  // A topic that was not joined yields an empty string, which send turns into a null join_ref.
  std::string join_ref(const std::string& topic) { return join_refs_[topic]; }

  // The first frame (from the start of the socket's life) that matches.
  std::optional<json::array> wait_frame(const std::function<bool(const json::array&)>& match,
                                        std::chrono::seconds within = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    std::optional<json::array> found;
    // The condition is tested before the first wait, so a frame that came in earlier is found at
    // once. Frames are not consumed: the same call twice gives the same frame. The matcher runs
    // with the mutex held and must not call back into methods that lock it, such as frames.
    cv_.wait_for(lock, within, [&] {
      for (const auto& e : events_) {
        auto decoded = decode(e);
        if (!decoded) continue;
        auto& f = *decoded;
        if (match(f)) {
          found = f;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  json::array reply_to(const std::string& ref) {
    // Index 3 is the event and index 1 the ref, so replies to other requests are passed over,
    // whatever order they arrive in.
    auto f = wait_frame([&](const json::array& f) { return f.at(3) == "phx_reply" && f.at(1) == json::value(ref); });
    if (!f) throw std::runtime_error("no reply to ref " + ref);
    return *f;
  }
  // An empty result means the whole time ran out. Tests that expect silence therefore pass a short
  // limit, as that wait is spent in full when they succeed.
  std::optional<json::array> event_on(const std::string& topic, const std::string& event,
                                      std::chrono::seconds within = std::chrono::seconds(15)) {
    return wait_frame([&](const json::array& f) { return f.at(2) == json::value(topic) && f.at(3) == json::value(event); }, within);
  }
  // A snapshot of what has arrived so far, without waiting. Wait for a later frame first if the
  // list is to prove that something did not come.
  std::vector<json::array> frames(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::vector<json::array> out;
    for (const auto& e : events_) {
      auto f = decode(e);
      if (f && f->at(3) == json::value(event)) out.push_back(*f);
    }
    return out;
  }
  // Looks for the end of the socket itself, which is a different thing from the phx_close frame
  // that ends one channel. A Close stored earlier counts until forget_events drops it.
  bool wait_closed(std::chrono::seconds within = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, within, [&] {
      for (const auto& e : events_)
        if (e.at("type") == "Close") return true;
      return false;
    });
  }
  void forget_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  // A text frame as sent; a binary user broadcast (kind 4: topic, event and
  // metadata lengths, encoding, then the fields and a JSON payload) in the
  // text frame's shape.
  static std::optional<json::array> decode(const json::object& e) {
    if (e.at("type") == "Text") return json::parse(e.at("data").as_string()).as_array();
    if (e.at("type") != "Binary") return std::nullopt;
    std::string bytes;
    // The event's JSON carries binary data as an array of numbers, one per byte, which are put
    // back together into a string here.
    for (const auto& b : e.at("data").as_array()) bytes += static_cast<char>(b.to_number<int>());
    // The five header bytes must be there before the lengths are read. Frames of another kind give
    // no value, and the callers skip them.
    if (bytes.size() < 5 || bytes[0] != 4) return std::nullopt;
    // The casts matter where char is signed: a length byte of 200 would otherwise turn negative
    // and then into a huge size.
    std::size_t t = static_cast<unsigned char>(bytes[1]), ev = static_cast<unsigned char>(bytes[2]),
                m = static_cast<unsigned char>(bytes[3]);
    // With a topic length of 10, an event length of 6 and no metadata, the topic starts at byte 5,
    // the event at 15 and the payload at 21. The metadata is stepped over and the encoding byte is
    // not looked at.
    std::string topic = bytes.substr(5, t), event = bytes.substr(5 + t, ev);
    json::value body = json::parse(bytes.substr(5 + t + ev + m));
    // The refs are null, so such a frame cannot be taken for a reply, and event_on finds it under
    // "broadcast" just like a text frame.
    return json::array{nullptr, nullptr, topic, "broadcast",
                       json::object{{"type", "broadcast"}, {"event", event}, {"payload", body}}};
  }

  struct Token {
    std::mutex mutex;
    std::string value;
  };
  std::shared_ptr<Token> token_;
  std::string base_;
  std::shared_ptr<RealtimeSockets> sockets_ = std::make_shared<RealtimeSockets>();
  std::optional<std::uint32_t> id_;
  std::uint64_t seq_ = 0;
  int ref_ = 0;
  std::map<std::string, std::string> join_refs_;
  // Guards the event list, which the sink fills while a test reads it. The counters and join refs
  // have no lock, so one client's sends and joins belong on a single thread.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<json::object> events_;
};

// With self off, a sender does not get its own broadcasts back, which the broadcast test checks.
// Presence is off by default; the presence test replaces that entry after the call.
json::object changes_config(json::array bindings, bool is_private = false) {
  return json::object{{"broadcast", json::object{{"ack", false}, {"self", false}}},
                      {"presence", json::object{{"key", ""}, {"enabled", false}}},
                      {"postgres_changes", std::move(bindings)},
                      {"private", is_private}};
}
json::object binding(const std::string& table, const std::string& filter) {
  return json::object{{"event", "*"}, {"schema", "public"}, {"table", table}, {"filter", filter}};
}
// The reference points into the frame passed in. With a temporary, such as the result of join, it
// may be used within the same expression but not kept.
const json::object& payload(const json::array& f) { return f.at(4).as_object(); }

TEST(RealtimeService, JoinsWithFiltersAndDeliversOnlyTheMatchingReadableChanges) {
  Client page(alice().access_token);
  ASSERT_TRUE(page.connect().ok());
  const std::string topic = "realtime:quenza:desktop:boards:user:" + alice().user_id;
  json::array bindings{binding("boards", "user_id=eq." + alice().user_id),
                       binding("elements", "board_id=eq.rt-join-board")};
  auto reply = page.join(topic, changes_config(bindings));
  ASSERT_EQ(payload(reply).at("status"), "ok") << json::serialize(reply);
  // The server echoes the bindings in order with the same values, each with its id.
  auto echoed = payload(reply).at("response").at("postgres_changes").as_array();
  // The size is asserted and not just expected, because the loop below indexes both entries.
  ASSERT_EQ(echoed.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(echoed[i].as_object().at("id").is_number()) << json::serialize(echoed[i]);
    for (const char* key : {"event", "schema", "table", "filter"})
      EXPECT_EQ(echoed[i].at(key), bindings[i].at(key)) << key;
  }

  // The heartbeat on the phoenix topic is answered.
  auto beat = page.reply_to(page.send("phoenix", "heartbeat", json::object{}));
  EXPECT_EQ(payload(beat).at("status"), "ok");

  // Another account's board never arrives; the own board does, as an INSERT
  // naming the binding it matched.
  insert_board(carol(), "rt-carol-board", "Not yours");
  // This comes after the other account's insert, so a leaked change would normally be the first
  // one found and fail the record check below.
  insert_board(alice(), "rt-join-board", "Mine");
  auto change = page.event_on(topic, "postgres_changes");
  ASSERT_TRUE(change);
  auto data = payload(*change).at("data").as_object();
  EXPECT_EQ(data.at("type"), "INSERT");
  EXPECT_EQ(data.at("table"), "boards");
  EXPECT_EQ(data.at("record").at("id"), "rt-join-board");
  // The ids in a change are those handed out in the join reply. The boards binding was listed
  // first, so its id is the first echoed one.
  EXPECT_EQ(payload(*change).at("ids").as_array().at(0), echoed[0].at("id"));
  // An element on the watched board arrives through the second binding.
  rest(alice(), "POST", "elements",
       json::object{{"id", "rt-join-el"}, {"board_id", "rt-join-board"}, {"user_id", alice().user_id},
                    {"element_type", "note"}, {"x", 1}, {"y", 2}, {"width", 10}, {"height", 10}, {"z_index", 0},
                    {"data", json::object{{"text", "hello"}}}});
  // The board's INSERT is still stored and has the same event name, so event_on would return that
  // one again; the table name tells the two apart.
  auto element = page.wait_frame([&](const json::array& f) {
    return f.at(3) == "postgres_changes" && payload(f).at("data").at("table") == "elements";
  });
  ASSERT_TRUE(element);
  EXPECT_EQ(payload(*element).at("data").at("record").at("board_id"), "rt-join-board");
  // Checked last, when the element's change has arrived as well, so a stray change had the time of
  // both waits to show up.
  for (const auto& f : page.frames("postgres_changes"))
    EXPECT_NE(payload(f).at("data").at("record").at("id"), "rt-carol-board");

  // A binding on a table outside the publication is refused with the reason.
  auto refused = page.join("realtime:bad", changes_config(json::array{binding("no_such_table", "id=eq.1")}));
  EXPECT_EQ(payload(refused).at("status"), "error");
  EXPECT_NE(json::serialize(payload(refused).at("response")).find("no_such_table"), std::string::npos);
}

TEST(RealtimeService, ATokenChangeReauthorisesTheChannelsAndAStrangersTokenClosesThem) {
  // The board is created before the join, so that its owner can already read it when access to the
  // private topic is decided.
  insert_board(alice(), "rt-token-board", "Token board");
  Client page(alice().access_token);
  ASSERT_TRUE(page.connect().ok());
  const std::string topic = "realtime:quenza:broadcast:board:rt-token-board";
  auto reply = page.join(topic, changes_config(json::array{}, true));
  ASSERT_EQ(payload(reply).at("status"), "ok") << json::serialize(reply);

  // The page sets a new placeholder; the socket puts the session's token in.
  page.send(topic, "access_token",
            json::object{{"access_token", std::string(realtime::kPlaceholderTokenPrefix) + "1"}},
            page.join_ref(topic));
  EXPECT_FALSE(page.event_on(topic, "phx_close", std::chrono::seconds(2)))
      << "the owner's own token keeps the private channel";

  // The session now belongs to someone who may not read the board.
  page.set_token(carol().access_token);
  page.send(topic, "access_token",
            json::object{{"access_token", std::string(realtime::kPlaceholderTokenPrefix) + "2"}},
            page.join_ref(topic));
  auto system = page.event_on(topic, "system");
  ASSERT_TRUE(system);
  EXPECT_EQ(payload(*system).at("status"), "error");
  EXPECT_NE(std::string(payload(*system).at("message").as_string()).find("Unauthorized"), std::string::npos);
  // The order of the system message and the close does not matter, because each wait searches all
  // stored frames.
  EXPECT_TRUE(page.event_on(topic, "phx_close"));

  // A stranger cannot join the private topic at all.
  Client stranger(carol().access_token);
  ASSERT_TRUE(stranger.connect().ok());
  auto denied = stranger.join(topic, changes_config(json::array{}, true));
  EXPECT_EQ(payload(denied).at("status"), "error");
}

TEST(RealtimeService, BroadcastReachesTheOtherSocketAndPresenceShowsWhoIsThere) {
  insert_board(alice(), "rt-cursor-board", "Cursor board");
  const std::string cast = "realtime:quenza:broadcast:board:rt-cursor-board";
  const std::string here = "realtime:quenza:presence:board:rt-cursor-board";
  Client one(alice().access_token), two(alice().access_token);
  ASSERT_TRUE(one.connect().ok());
  ASSERT_TRUE(two.connect().ok());
  // Both sockets join both topics before anything is sent, since a broadcast reaches the sockets
  // that are joined at that moment.
  for (Client* c : {&one, &two}) {
    ASSERT_EQ(payload(c->join(cast, changes_config(json::array{}, true))).at("status"), "ok");
    auto cfg = changes_config(json::array{}, true);
    // The presence key is the user id, so the joins in a presence_diff can be looked up by it
    // further down.
    cfg["presence"] = json::object{{"key", alice().user_id}, {"enabled", true}};
    ASSERT_EQ(payload(c->join(here, cfg)).at("status"), "ok");
  }

  json::object cursor{{"userId", alice().user_id}, {"x", 12.5}, {"y", -3}, {"sentAt", 1}};
  one.send(cast, "broadcast", json::object{{"type", "broadcast"}, {"event", "cursor"}, {"payload", cursor}},
           one.join_ref(cast));
  auto got = two.event_on(cast, "broadcast");
  ASSERT_TRUE(got);
  EXPECT_EQ(payload(*got).at("event"), "cursor");
  EXPECT_EQ(payload(*got).at("payload"), cursor);
  EXPECT_FALSE(one.event_on(cast, "broadcast", std::chrono::seconds(1))) << "self is off";

  json::object record{{"userId", alice().user_id}, {"displayName", "Alice"}, {"color", "#ef4444"}, {"joinedAt", 5}};
  auto track = one.reply_to(one.send(here, "presence",
                                     json::object{{"type", "presence"}, {"event", "track"}, {"payload", record}},
                                     one.join_ref(here)));
  EXPECT_EQ(payload(track).at("status"), "ok");
  // The matcher asks for this user among the joins, so a diff that is about something else is
  // passed over.
  auto diff = two.wait_frame([&](const json::array& f) {
    return f.at(2) == json::value(here) && f.at(3) == "presence_diff" && payload(f).at("joins").as_object().contains(alice().user_id);
  });
  ASSERT_TRUE(diff);
  auto metas = payload(*diff).at("joins").at(alice().user_id).at("metas").as_array();
  // Both sockets use the same key, but one of them tracked a record, so the key holds a single
  // entry.
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0].at("displayName"), "Alice");
  EXPECT_TRUE(metas[0].as_object().contains("phx_ref"));
}

// The proxy between the socket and the backend: "realtime-down" cuts the
// realtime service off, "up" brings it back.
class SwitchProxy {
 public:
  SwitchProxy() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child gives up its copy of the writing end. If it kept it, closing the pipe in the
      // parent would not show up as end of input.
      close(in[1]);
      close(out[0]);
      std::string script = std::string(QUENZA_SOURCE_DIR) + "/tests/tools/realtime_switch_proxy.py";
      execlp("python3", "python3", script.c_str(), "--backend", backend().url().c_str(), nullptr);
      // Reached when python3 cannot be started. _exit ends the forked copy at once, without
      // running the test program's exit handlers or returning into the tests.
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the writing end closed, a read reports end of file once the child
    // is gone, instead of blocking forever.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // The script's first line is its address. Reading it blocks until the script has printed it,
    // so the constructor needs no other wait.
    url_ = line();
  }
  ~SwitchProxy() {
    // Closing the pipe is the one notice to stop that the child gets from here, so it has to come
    // before waitpid.
    close(to_);
    int status;
    waitpid(pid_, &status, 0);
    close(from_);
  }
  const std::string& url() const { return url_; }
  void command(const std::string& c) {
    std::string l = c + "\n";
    if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) throw std::runtime_error("proxy gone");
    // The call returns once the script has answered, so a test can go on knowing that the command
    // was accepted. An ended script gives an empty line and throws as well.
    if (line() != "ok") throw std::runtime_error("proxy refused " + c);
  }

 private:
  // Reads byte by byte so that nothing after the newline is taken from the pipe. End of file or a
  // read error also ends the line, with whatever came before it.
  std::string line() {
    std::string s;
    char c;
    while (read(from_, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string url_;
};

TEST(RealtimeService, AServiceThatGoesAwayEndsTheSocketAndAReconnectPicksUpChangesAgain) {
  // Declared before the client, so it is destroyed after it: the client disconnects while the
  // proxy is still running.
  SwitchProxy proxy;
  const std::string topic = "realtime:quenza:desktop:boards:user:" + alice().user_id;
  auto config = changes_config(json::array{binding("boards", "user_id=eq." + alice().user_id)});
  Client page(alice().access_token, proxy.url());
  ASSERT_TRUE(page.connect().ok());
  ASSERT_EQ(payload(page.join(topic, config)).at("status"), "ok");

  proxy.command("realtime-down");
  ASSERT_TRUE(page.wait_closed()) << "the page hears that the socket ended";
  auto refused = page.connect();
  EXPECT_FALSE(refused.ok()) << "no socket while the service is away";

  proxy.command("up");
  // Drops the first socket's Close and frames, so later waits see the new connection alone. It has
  // to happen before connect, or it could discard frames of the new socket.
  page.forget_events();
  auto again = page.connect();
  ASSERT_TRUE(again.ok()) << again.message();
  ASSERT_EQ(payload(page.join(topic, config)).at("status"), "ok");
  // The write goes straight to the backend and not through the proxy. It follows the new join, so
  // the change has a channel to arrive on.
  insert_board(alice(), "rt-after-outage", "After the outage");
  auto change = page.wait_frame([](const json::array& f) {
    return f.at(3) == "postgres_changes" && payload(f).at("data").at("record").at("id") == "rt-after-outage";
  });
  EXPECT_TRUE(change);
}

}  // namespace
}  // namespace quenza::cloud
