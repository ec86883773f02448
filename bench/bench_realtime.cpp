// The realtime socket against the local backend's realtime service (started
// here on a free loopback port). Prints its figures; asserts nothing:
//   - a board row written through PostgREST until its change notice arrives
//     on a socket subscribed to the user's boards;
//   - a cursor broadcast from one socket until it arrives on another;
//   - one socket sending 1,000 broadcast frames a second for 30 s, with this
//     process's resident memory along the way.
//
//   build/bench/bench_realtime
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud/client/http_client.h"
#include "cloud/realtime_socket/realtime_socket.h"
#include "cloud/realtime_socket/token_swap.h"

using namespace quenza;
using namespace quenza::cloud;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its samples by value because it sorts them, so the caller's vector keeps its order.
void print_spread(const char* what, std::vector<double> v) {
  if (v.empty()) return (void)std::printf("%s: no samples\n", what);
  std::sort(v.begin(), v.end());
  // The rank is cut down to a whole index and held to the last element. With 5 samples the median
  // is v[2] (2.5 cut) and p95 is v[4] (4.75 cut), the same element as the maximum.
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  std::printf("%s: %zu samples, median %.1f ms, p95 %.1f ms, max %.1f ms\n", what, v.size(), at(0.5), at(0.95),
              v.back());
}

// Linux only: the kernel's text for this process is read anew at each call. stol skips the blanks
// before the number and stops at the unit after it; -1 means that no such row was found.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// One socket: frames out by sequence number; text frames and binary
// broadcasts handed to `on_frame` with the time they arrived.
class Socket {
 public:
  using OnFrame = std::function<void(const std::string& topic, const std::string& event, const json::value& payload,
                                     Clock::time_point at)>;
  // Blocks until the connection is up and throws if it fails; the destructor does not run then, so
  // nothing is disconnected under an id that was never given. The sink holds `this`, so a Socket
  // must stay where it was built. `on_frame_` is set before connecting, since frames may come
  // before `id_` is assigned.
  Socket(const testing::Backend& backend, std::string token, OnFrame on_frame) : on_frame_(std::move(on_frame)) {
    std::string ws = "ws" + backend.url().substr(4) + "/realtime/v1/websocket?apikey=" + backend.key() + "&vsn=2.0.0";
    realtime::TokenProvider provider = [token]() -> runtime::Task<realtime::TokenOutcome> {
      co_return realtime::TokenOutcome{token};
    };
    realtime::EventSink sink = [this](const realtime::RealtimeSocketEvent& e) {
      // The time is taken before any parsing, so decoding a frame does not count towards its
      // delay.
      auto at = Clock::now();
      if (auto* t = std::get_if<realtime::RealtimeSocketEvent::Text>(&e.content)) {
        // Text frames have the layout that send() writes: join reference, reference, topic, event,
        // payload. Only the last three are passed on.
        auto f = json::parse(t->text).as_array();
        on_frame_(std::string(f.at(2).as_string()), std::string(f.at(3).as_string()), f.at(4), at);
      } else if (auto* b = std::get_if<realtime::RealtimeSocketEvent::Binary>(&e.content)) {
        const auto& bytes = b->bytes;
        // After five leading bytes come topic, event, a block that is skipped, and the JSON
        // payload; bytes 1 to 3 hold the lengths of the first three. With lengths 10, 6 and 0 the
        // topic starts at 5, the event at 15 and the payload at 21. Binary frames of another kind
        // are dropped.
        if (bytes.size() >= 5 && bytes[0] == 4) {
          std::size_t t = bytes[1], ev = bytes[2], m = bytes[3];
          std::string s(bytes.begin(), bytes.end());
          // The event's own name goes inside the object and "broadcast" is reported outside, so a
          // callback reads a binary broadcast just as it reads a text one.
          on_frame_(s.substr(5, t), "broadcast",
                    json::object{{"event", s.substr(5 + t, ev)}, {"payload", json::parse(s.substr(5 + t + ev + m))}}, at);
        }
      }
      return true;
    };
    auto id = runtime::block_on(realtime::connect_realtime_socket(sockets_, {backend.url(), backend.key()}, ws,
                                                                  std::move(provider), std::move(sink)));
    if (!id) throw std::runtime_error(id.message());
    id_ = *id;
  }
  ~Socket() { (void)realtime::disconnect_realtime_socket(*sockets_, id_); }

  // `ref_` and `seq_` are plain counters, so one thread at a time may send on a socket. Both
  // advance even when the frame is refused, which the result reports as false.
  bool send(const std::string& topic, const std::string& event, json::value payload) {
    json::array frame{join_ref_, std::to_string(++ref_), topic, event, std::move(payload)};
    return realtime::send_realtime_frame(*sockets_, id_, seq_++,
                                         {realtime::OutgoingMessage::Text{json::serialize(frame)}})
        .ok();
  }
  void join(const std::string& topic, json::object config) {
    // Set before send() raises `ref_`, so the join frame carries the same number twice: "1" and
    // "1" on a new socket. Later frames repeat that join reference with rising references of their
    // own. Only one is kept, so a socket serves one topic.
    join_ref_ = std::to_string(ref_ + 1);
    send(topic, "phx_join",
         json::object{{"config", std::move(config)},
                      {"access_token", std::string(realtime::kPlaceholderTokenPrefix) + "0"}});
  }

 private:
  std::shared_ptr<RealtimeSockets> sockets_ = std::make_shared<RealtimeSockets>();
  OnFrame on_frame_;
  std::uint32_t id_ = 0;
  std::uint64_t seq_ = 0;
  int ref_ = 0;
  std::string join_ref_;
};

json::object config(json::array changes, bool is_private) {
  return json::object{{"broadcast", json::object{{"ack", false}, {"self", false}}},
                      {"presence", json::object{{"key", ""}, {"enabled", false}}},
                      {"postgres_changes", std::move(changes)},
                      {"private", is_private}};
}

// Passes arrival times from the socket callbacks to the measuring thread. Keys are not removed, so
// each thing waited for needs a key of its own; an old key would answer at once with its old time.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, Clock::time_point> arrived;
  bool joined = false;
  void put(const std::string& key, Clock::time_point at) {
    std::lock_guard lock(mutex);
    // emplace keeps the first time for a key, so a repeated reply or notice does not move it.
    arrived.emplace(key, at);
    cv.notify_all();
  }
  std::optional<Clock::time_point> wait(const std::string& key, std::chrono::seconds within = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so an arrival that came ahead of the wait is not
    // missed.
    cv.wait_for(lock, within, [&] { return arrived.count(key) != 0; });
    auto it = arrived.find(key);
    if (it == arrived.end()) return std::nullopt;
    return it->second;
  }
};

// The answer is not looked at: a row that was not written shows up as a notice that never comes,
// and so as a missing sample.
void insert_board(const testing::Backend& backend, const testing::Account& who, const std::string& id) {
  auto c = backend.client();
  HttpRequest r;
  r.method = "POST";
  r.url = backend.url() + "/rest/v1/boards";
  add_apikey_header(r, backend.key());
  r.headers.emplace_back("Authorization", "Bearer " + who.access_token);
  r.headers.emplace_back("Prefer", "return=minimal");
  set_json_body(r, json::serialize(json::object{{"id", id}, {"name", id}, {"user_id", who.user_id}}));
  (void)c.http.send(r);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  testing::Backend backend;
  std::printf("local backend at %s\n", backend.url().c_str());
  auto alice = backend.sign_up("bench-rt@example.com");

  // 1. A board row written until its change notice arrives.
  {
    // Declared before the socket so that it is destroyed after it; the callback refers to it.
    Waiter notices;
    const std::string topic = "realtime:quenza:desktop:boards:user:" + alice.user_id;
    Socket page(backend, alice.access_token, [&](const std::string&, const std::string& event, const json::value& p,
                                                 Clock::time_point at) {
      if (event == "phx_reply") notices.put("joined", at);
      if (event != "postgres_changes") return;
      notices.put(std::string(p.at("data").at("record").at("id").as_string()), at);
    });
    json::array changes{json::object{
        {"event", "*"}, {"schema", "public"}, {"table", "boards"}, {"filter", "user_id=eq." + alice.user_id}}};
    page.join(topic, config(changes, false));
    notices.wait("joined");
    // One unmeasured row goes through the whole path first, keeping first-use costs out of the
    // samples.
    insert_board(backend, alice, "bench-warm");
    notices.wait("bench-warm");
    std::vector<double> delays;
    for (int i = 0; i < bench::sized(200, 5); ++i) {
      std::string id = "bench-rt-" + std::to_string(i);
      // The clock starts before the request, so a sample includes the HTTP write. The end is the
      // time noted on arrival, so a late HTTP answer adds nothing.
      auto start = Clock::now();
      insert_board(backend, alice, id);
      if (auto at = notices.wait(id)) delays.push_back(ms(*at - start));
    }
    print_spread("board row written → change notice on the socket", delays);
  }

  // 2. A cursor from one socket to another on a board's private channel.
  insert_board(backend, alice, "bench-cursor-board");
  const std::string cast = "realtime:quenza:broadcast:board:bench-cursor-board";
  {
    Waiter joins, cursors;
    // Raised in the receiver's callback while main resets and reads it, hence atomic. It is zeroed
    // before part 3 so that the cursors of part 2 are not counted.
    std::atomic<long> received{0};
    Socket sender(backend, alice.access_token, [&](const std::string&, const std::string& e, const json::value&,
                                                   Clock::time_point at) {
      if (e == "phx_reply") joins.put("sender", at);
    });
    Socket receiver(backend, alice.access_token,
                    [&](const std::string&, const std::string& e, const json::value& p, Clock::time_point at) {
                      if (e == "phx_reply") joins.put("receiver", at);
                      if (e == "broadcast") {
                        ++received;
                        const auto& payload = p.at("payload");
                        // Only part 2 numbers its cursors with "n". The 30,000 frames of part 3
                        // are merely counted; storing a time for each would swell the memory being
                        // measured.
                        if (payload.as_object().contains("n")) cursors.put(std::to_string(payload.at("n").to_number<long>()), at);
                      }
                    });
    sender.join(cast, config({}, true));
    receiver.join(cast, config({}, true));
    joins.wait("sender");
    joins.wait("receiver");
    std::vector<double> delays;
    for (int i = 0; i < bench::sized(300, 5); ++i) {
      auto start = Clock::now();
      sender.send(cast, "broadcast",
                  json::object{{"type", "broadcast"},
                               {"event", "cursor"},
                               {"payload", json::object{{"userId", alice.user_id}, {"x", i}, {"y", i}, {"n", i}}}});
      if (auto at = cursors.wait(std::to_string(i))) delays.push_back(ms(*at - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    print_spread("cursor broadcast socket → socket", delays);

    // 3. 1,000 broadcast frames a second through one socket for 30 s.
    received = 0;
    const int seconds = bench::sized(30, 1);
    std::printf("1,000 frames/s for %d s; resident memory of this process (KiB):\n  start %ld\n", seconds, rss_kib());
    auto begin = Clock::now();
    long sent = 0;
    for (int second = 0; second < seconds; ++second) {
      // Each frame is due at a fixed offset from `begin`, so delays do not add up: frame 250 of
      // second 3 is due at 3.25 s. When the loop is late, sleep_until returns at once and the
      // frames catch up in a burst.
      auto tick = begin + std::chrono::seconds(second);
      for (int k = 0; k < 1000; ++k) {
        std::this_thread::sleep_until(tick + std::chrono::microseconds(k * 1000));
        if (sender.send(cast, "broadcast",
                        json::object{{"type", "broadcast"},
                                     {"event", "cursor"},
                                     {"payload", json::object{{"userId", alice.user_id}, {"x", k}, {"y", second}}}}))
          ++sent;
      }
      if (second % 5 == 4) std::printf("  after %2d s: %ld\n", second + 1, rss_kib());
    }
    // Lets the last frames arrive before the count is read. The pause is part of the printed
    // duration, so a 30 s run shows about 32 s.
    std::this_thread::sleep_for(std::chrono::seconds(bench::sized(2, 1)));
    std::printf("  sent %ld, refused %ld, received by the other socket %ld, in %.1f s\n", sent, seconds * 1000L - sent,
                received.load(), ms(Clock::now() - begin) / 1000);
  }
  return 0;
}
