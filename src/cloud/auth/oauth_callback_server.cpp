// The loopback listener of the Google sign-in. Everything a connection can
// cost is bounded: 16 connections answered at once, 64 more told "Busy",
// the rest closed; a request head of 8 KiB within 10 seconds; a short
// discard of what a refused client still sends. Pages are fixed texts:
// nothing from a request is ever written into one.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>

#include <thread>

#include "cloud/auth/oauth.h"
#include "logging/log.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace quenza::cloud::auth {
namespace {

// Runs the callback listener on a single thread: serve() stores the expected state and the
// callback, then starts accept_loop, which spawns one coroutine per connection. A connection's
// bytes go through handle to decide, which picks a page and perhaps an outcome, and page_for
// renders the answer. run_handler passes on the first outcome and closes the acceptor, which ends
// the loop. The counters and the done flag are touched only by coroutines on that thread, so they
// need no lock. The order of calls is bind_loopback, port, then serve once.
constexpr std::size_t kMaxHandlers = 16;
constexpr std::size_t kMaxBusy = 64;
constexpr std::size_t kHeadCap = 8192;
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr auto kDiscardTime = std::chrono::milliseconds(500);
constexpr std::size_t kDiscardCap = 65'536;
constexpr auto kBusyLife = std::chrono::seconds(1);
constexpr auto kBusyDiscardTime = std::chrono::milliseconds(250);
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// Completion token that puts a failure into `ec` instead of throwing. Callers must test `ec` after
// the await, and it must outlive the operation.
constexpr auto use_nothrow = [](error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); };

struct Page {
  int status;
  std::string_view reason, title, message;
};
constexpr Page kPages[] = {
    {200, "OK", "Return to Quenza", "Sign-in is finishing in the app. You can close this tab."},
    {201, "OK", "Sign-in did not complete", "Return to Quenza to try again. You can close this tab."},
    {400, "Bad Request", "Not found", ""},
    {404, "Not Found", "Not found", ""},
    {405, "Method Not Allowed", "Not found", ""},
    {431, "Request Header Fields Too Large", "Request too large", ""},
    {503, "Service Unavailable", "Busy", "Try again."},
};
// 201 stands for the provider-error page here only; it is written as 200.
constexpr int kProviderErrorPage = 201;

// The last matching row wins, and a number missing from the table keeps the "Error" defaults. The
// body is finished before the head because Content-Length needs its size in bytes.
std::string page_for(int which) {
  Page page{which, "Error", "Not found", ""};
  for (const auto& p : kPages)
    if (p.status == which) page = p;
  int status = which == kProviderErrorPage ? 200 : which;
  std::string body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                     "content=\"width=device-width,initial-scale=1\"><title>";
  body += page.title;
  body += "</title><style>body{font-family:system-ui,sans-serif;display:flex;min-height:100vh;margin:0;"
          "align-items:center;justify-content:center;text-align:center;padding:1rem}h1{font-size:1.25rem}"
          "p{color:#555}</style></head><body><main><h1>";
  body += page.title;
  body += "</h1><p>";
  body += page.message;
  body += "</p></main></body></html>";
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(page.reason) + "\r\n";
  head += "Content-Type: text/html; charset=utf-8\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\n";
  // The page's own address holds the sign-in code, so the browser is told not to pass it on as a
  // referrer.
  head += "Referrer-Policy: no-referrer\r\n";
  // Blocks every kind of load but still lets the page's inline style block apply.
  head += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  head += "Connection: close\r\n\r\n";
  return head + body;
}

// Works in two passes, because one character can be spread over several escapes: "%C3%A9" must
// first become the bytes C3 A9 before it can be checked as one UTF-8 character. A malformed escape
// such as "%4" or "%zz" is kept as it stands.
std::string form_decode(std::string_view s) {
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It goes straight to the output, so it is not
      // turned into a space.
      bytes += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  // Invalid UTF-8 becomes U+FFFD.
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = bytes[i];
    // The lead byte gives the sequence length. A stray continuation byte, or one from 0xF8 up,
    // gets 0 and counts as invalid.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool good = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; good && k < len; ++k) good = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
    if (good && len > 1) {
      // Strips the length bits from the lead byte. For C3 A9 the mask is 0xFF >> 3 = 0x1F, leaving
      // 3, and (3 << 6) | 0x29 is 0xE9.
      std::uint32_t cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      // Rejects overlong forms, surrogates and values past U+10FFFF. C0 AF would decode to 0x2F,
      // which fits in one byte, so it is refused.
      good = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (good) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so C0 AF yields two replacement characters and a valid
      // character after a bad byte is still found.
      ++i;
    }
  }
  return out;
}

// An outcome is set only when the request settles the sign-in; without one, the listener keeps
// waiting.
struct Decision {
  int page = 400;
  std::optional<CallbackOutcome> outcome{};
};

// Judges the request line alone and ignores the headers. The checks run from form to meaning, and
// the state is compared before any error or code is believed.
Decision decide(const std::string& buffer, const std::string& expected_state) {
  std::string_view line(buffer);
  line = line.substr(0, line.find("\r\n"));
  auto first = line.find(' ');
  auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return {400};
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, second - first - 1);
  // The target is appended directly to the host below, so it has to start with a slash to be read
  // as a path.
  if (target.empty() || target.front() != '/') return {400};
  if (method != "GET") return {405};
  std::string full = "http://127.0.0.1" + std::string(target);
  // The parsed URL and the query are views into `full`, which must stay alive until the values
  // have been decoded into strings.
  auto url = boost::urls::parse_absolute_uri(full);
  if (!url) return {400};
  if (url->encoded_path() != "/callback") return {404};
  std::string_view query = url->has_query() ? std::string_view(url->encoded_query()) : std::string_view();
  auto state = url->has_query() ? query_param(query, "state") : std::nullopt;
  // A missing or different state gets the same 404 as an unknown path and yields no outcome, so a
  // stray request cannot end the sign-in.
  if (!state || *state != expected_state) return {404};
  auto error = query_param(query, "error");
  auto error_code = query_param(query, "error_code");
  auto description = query_param(query, "error_description");
  // The presence of any of the three is enough, even with an empty value. The description's text
  // is dropped; "error=access_denied" alone gives access_denied and "unknown".
  if (error || error_code || description)
    return {kProviderErrorPage, CallbackProviderError{sanitize_provider_code(error), sanitize_provider_code(error_code)}};
  auto code = query_param(query, "code");
  if (code && !code->empty()) return {200, CallbackCode{*code}};
  return {400};
}

}  // namespace

std::string sanitize_provider_code(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 64) return "unknown";
  // The flow joins these codes with colons in its error message, so a colon must not get through.
  for (char c : *text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return "unknown";
  return *text;
}

// Splits on "&" before decoding, so an escaped "%26" stays inside its value. Only the first "="
// separates: "code=a=b" gives "a=b".
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string key = form_decode(piece.substr(0, eq));
    if (key != name) continue;
    // A bare name gives an empty string, not nullopt, so decide treats a lone "error" as present.
    return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
  }
  return std::nullopt;
}

std::string callback_response(int status) { return page_for(status); }

// `io` is declared first so that it is destroyed last, after the acceptor that uses it.
struct OAuthCallbackServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::string state;
  std::function<void(CallbackOutcome)> on_outcome;
  std::size_t handlers = 0;
  std::size_t busy = 0;
  bool done = false;

  asio::awaitable<std::optional<CallbackOutcome>> handle(tcp::socket sock) {
    asio::steady_timer deadline(io, kHeadTime);
    // Closing the socket makes the pending read fail, which ends the loop below. A cancelled timer
    // arrives with an error set and leaves the socket alone.
    deadline.async_wait([&sock](error_code ec) {
      if (!ec) sock.close(ec);
    });
    std::string buffer;
    char chunk[1024];
    Decision decision;
    bool head_complete = false;
    for (;;) {
      error_code ec;
      std::size_t n = co_await sock.async_read_some(asio::buffer(chunk), use_nothrow(ec));
      if (ec) {
        deadline.cancel();
        sock.close(ec);
        co_return std::nullopt;
      }
      buffer.append(chunk, n);
      if (buffer.size() < 4) continue;
      // Searches the whole buffer, since the blank line may be split between two reads.
      if (buffer.find("\r\n\r\n") != std::string::npos) {
        head_complete = true;
        break;
      }
      // Tested after the search, so a head that completes in the read crossing the cap is still
      // accepted. The buffer can reach 8192 + 1024 bytes.
      if (buffer.size() > kHeadCap) break;
    }
    deadline.cancel();
    decision = head_complete ? decide(buffer, state) : Decision{431, std::nullopt};
    std::string answer = page_for(decision.page);
    error_code ec;
    co_await asio::async_write(sock, asio::buffer(answer), use_nothrow(ec));
    // Ends the sending side only: the client sees the end of the answer while its remaining bytes
    // can still be read.
    sock.shutdown(tcp::socket::shutdown_send, ec);
    // A usable callback skips the discard, so the outcome reaches run_handler without that delay.
    if (decision.outcome) {
      sock.close(ec);
      co_return decision.outcome;
    }
    // Let a refused client finish sending, briefly, so that it reads the
    // answer instead of a reset.
    asio::steady_timer discard(io, kDiscardTime);
    discard.async_wait([&sock](error_code e) {
      if (!e) sock.close(e);
    });
    std::size_t discarded = 0;
    char sink[4096];
    while (discarded < kDiscardCap) {
      std::size_t n = co_await sock.async_read_some(asio::buffer(sink), use_nothrow(ec));
      if (ec) break;
      discarded += n;
    }
    discard.cancel();
    sock.close(ec);
    co_return std::nullopt;
  }

  // Answers without reading the request first. One timer bounds the whole exchange and a shorter
  // one the discard; either closes the socket and so ends the read loop.
  asio::awaitable<void> answer_busy(tcp::socket sock) {
    asio::steady_timer life(io, kBusyLife);
    life.async_wait([&sock](error_code ec) {
      if (!ec) sock.close(ec);
    });
    std::string answer = page_for(503);
    error_code ec;
    co_await asio::async_write(sock, asio::buffer(answer), use_nothrow(ec));
    sock.shutdown(tcp::socket::shutdown_send, ec);
    asio::steady_timer discard(io, kBusyDiscardTime);
    discard.async_wait([&sock](error_code e) {
      if (!e) sock.close(e);
    });
    char sink[4096];
    for (;;) {
      co_await sock.async_read_some(asio::buffer(sink), use_nothrow(ec));
      if (ec) break;
    }
    discard.cancel();
    life.cancel();
    sock.close(ec);
  }

  // Exceptions are swallowed so that the decrement is always reached; a missed one would take a
  // handler slot for good.
  asio::awaitable<void> run_handler(tcp::socket sock) {
    std::optional<CallbackOutcome> outcome;
    try {
      outcome = co_await handle(std::move(sock));
    } catch (...) {
    }
    --handlers;
    // Several handlers may finish with an outcome. No await lies between the test and the set, so
    // only the first one gets through.
    if (outcome && !done) {
      done = true;
      error_code ec;
      // Makes the pending accept fail, which wakes accept_loop to see `done`.
      acceptor.close(ec);
      // Runs on the listener's thread, so the callback must not destroy the server: the destructor
      // joins this same thread.
      if (on_outcome) on_outcome(std::move(*outcome));
    }
  }

  asio::awaitable<void> run_busy(tcp::socket sock) {
    try {
      co_await answer_busy(std::move(sock));
    } catch (...) {
    }
    --busy;
  }

  asio::awaitable<void> accept_loop() {
    while (!done) {
      error_code ec;
      tcp::socket sock = co_await acceptor.async_accept(use_nothrow(ec));
      if (done) co_return;
      if (ec) {
        if (!acceptor.is_open()) co_return;
        log::warn(kOAuthLog, "OAuth loopback accept failed, continuing: {}", ec.message());
        // A lasting failure, such as running out of descriptors, would come back at once; the
        // pause keeps the loop from spinning.
        asio::steady_timer pause(io, kAcceptPause);
        co_await pause.async_wait(use_nothrow(ec));
        continue;
      }
      // Slots are counted here and given back by the spawned coroutine. With 16 handlers and 64
      // busy answers running, the 81st connection is closed without a reply.
      if (handlers < kMaxHandlers) {
        ++handlers;
        asio::co_spawn(io, run_handler(std::move(sock)), asio::detached);
      } else if (busy < kMaxBusy) {
        ++busy;
        asio::co_spawn(io, run_busy(std::move(sock)), asio::detached);
      } else {
        sock.close(ec);
      }
    }
  }
};

OAuthCallbackServer::OAuthCallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<OAuthCallbackServer>> OAuthCallbackServer::bind_loopback() {
  auto impl = std::make_unique<Impl>();
  error_code ec;
  // Port 0 lets the system choose a free port, which port() reports afterwards.
  tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(where.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(where, ec);
  // From here the system queues connections, so a browser that connects before serve() is not
  // refused.
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) (void)impl->acceptor.local_endpoint(ec);
  if (ec) return fail(format("Failed to start the local sign-in listener: {}", ec.message()));
  return std::unique_ptr<OAuthCallbackServer>(new OAuthCallbackServer(std::move(impl)));
}

// The thread must have ended before `impl_` is freed, because it works through a raw pointer to
// it.
OAuthCallbackServer::~OAuthCallbackServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t OAuthCallbackServer::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

// Call once: assigning over a running thread would terminate the program. Both fields are set
// before the thread starts, so it sees them without a lock.
void OAuthCallbackServer::serve(std::string expected_state, std::function<void(CallbackOutcome)> on_outcome) {
  impl_->state = std::move(expected_state);
  impl_->on_outcome = std::move(on_outcome);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

}  // namespace quenza::cloud::auth
