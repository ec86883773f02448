/*
 * Runs WebSocket connections to the configured project's realtime endpoint.
 * connect_realtime_socket checks the URL, reserves an id, opens the stream and starts a writer and
 * a reader on one strand; both hold the connection and share a SocketShared and a WriterEnd.
 * Outgoing frames pass through SocketShared to the writer, which orders them and fills in the
 * token, while the reader hands incoming messages to the sink and does the final teardown. The URL
 * check must come first, as the later steps rely on its result.
 */
#include "cloud/realtime_socket/realtime_socket.h"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "cloud/realtime_socket/token_swap.h"
#include "logging/format.h"
#include "files/log.h"

namespace quenza::cloud::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

constexpr std::string_view kTarget = "app_lib::cloud::realtime_socket";
void warn(const std::string& m) { files::log::warn(kTarget, m); }

std::mutex anchor_mutex;
std::optional<std::string> extra_anchor;

struct Target {
  bool tls = false;
  std::string host;         // for the resolver and the TLS name
  std::string host_header;  // host, and ":port" for a port that is not the default
  std::string port;
  std::string path_and_query;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<boost::urls::url> parse_normalized(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  // Copies the parsed view into an owning url, so the result does not depend on the lifetime of
  // text. Normalizing lets later comparisons ignore differences such as letter case in the scheme
  // or dot segments in the path.
  boost::urls::url u(*parsed);
  u.normalize();
  return u;
}

// Makes an implied port comparable with a written one: https without a port and wss with 443 both
// give 443. Without a port, schemes other than https and wss give 80.
std::uint16_t effective_port(const boost::urls::url& u) {
  if (u.has_port()) return u.port_number();
  std::string scheme = lower(std::string(u.scheme()));
  return scheme == "https" || scheme == "wss" ? 443 : 80;
}

// The writer's and reader's view of their outcome, shared with the reader.
struct WriterEnd {
  // Guards the flags by which the writer lets the reader tell a shutdown from this side from one
  // by the peer.
  std::mutex mutex;
  bool ended = false;
  bool failed = false;
  bool close_sent = false;
};

// Held through a shared_ptr by both coroutines, so the stream outlives whichever ends first.
template <class Stream>
struct Connection {
  explicit Connection(Stream stream) : ws(std::move(stream)) {}
  websocket::stream<Stream> ws;
};

template <class Stream>
runtime::Task<bool> send_one(Connection<Stream>& c, OutgoingMessage& m, std::string_view publishable_key,
                             const TokenProvider& tokens, const EventSink& sink) {
  if (auto* b = std::get_if<OutgoingMessage::Binary>(&m.content)) {
    c.ws.binary(true);
    co_await c.ws.async_write(asio::buffer(b->bytes), use_awaitable);
    co_return true;
  }
  std::string& text = std::get<OutgoingMessage::Text>(m.content).text;
  std::string swapped;
  if (carries_token_placeholder(text)) {
    // The token is fetched when the frame is sent, not when it was queued, so a frame that waited
    // gets what the provider returns now.
    TokenOutcome outcome = co_await tokens();
    std::string token;
    if (auto* t = std::get_if<std::string>(&outcome)) {
      token = *t;
    } else if (std::holds_alternative<NoToken>(outcome)) {
      // Having no token is not an error: the publishable key takes its place.
      token = std::string(publishable_key);
    } else {
      const std::string& why = std::get<Error>(outcome).message;
      warn(format("realtime socket: dropping a frame, no token: {}", why));
      // The frame's number has already been passed in FrameOrder, so later frames go on, and the
      // sink learns of the loss through this event.
      sink({RealtimeSocketEvent::Error{format("realtime frame dropped: no access token ({})", why)}});
      co_return true;
    }
    swapped = *with_token(text, token);
  }
  c.ws.text(true);
  // swapped stays empty when the text has no placeholder, and the original is then sent without a
  // copy.
  const std::string& out = swapped.empty() ? text : swapped;
  co_await c.ws.async_write(asio::buffer(out), use_awaitable);
  co_return true;
}

template <class Stream>
runtime::Task<void> writer(std::shared_ptr<Connection<Stream>> c, std::shared_ptr<SocketShared> shared,
                           std::shared_ptr<WriterEnd> end, std::string publishable_key, TokenProvider tokens,
                           EventSink sink) {
  FrameOrder order;
  bool failed = false, close_sent = false;
  try {
    for (;;) {
      std::shared_ptr<runtime::Wakeup> bell;
      auto look = shared->look(bell);
      if (look.stop || look.queue_ended) break;
      // A close is handled before a frame from the same look, and frames still held in order are
      // not sent.
      if (look.close) {
        {
          // Set before the close starts, since the reader can run while async_close is suspended
          // and must then know that the close came from this side.
          std::lock_guard lock(end->mutex);
          end->close_sent = close_sent = true;
        }
        try {
          co_await c->ws.async_close(websocket::close_reason(websocket::close_code::none), use_awaitable);
        } catch (const boost::system::system_error&) {
          // Closing anyway.
        }
        break;
      }
      // The writer sleeps when there is neither a frame nor a wake. A wake without a frame still
      // goes on to next_due, because a refused number may have freed the frames waiting behind it.
      if (look.frame) {
        if (order.offer(look.frame->first, std::move(look.frame->second)) == FrameOrder::Offered::duplicate)
          warn(format("realtime socket: dropping duplicate frame {}", look.frame->first));
      } else if (!look.wake) {
        co_await bell->wait();
        continue;
      }
      if (auto skipped = order.skip_ahead())
        warn(format("realtime socket: frames {}..{} never arrived; skipping them", skipped->first, skipped->second));
      while (auto due = order.next_due(shared->refused)) co_await send_one(*c, due->second, publishable_key, tokens, sink);
      order.prune(shared->refused);
    }
  } catch (const boost::system::system_error& e) {
    if (!close_sent) {
      warn(format("realtime socket write failed: {}", e.code().message()));
      failed = true;
    }
  }
  {
    // Published before the cancel below, so that a read it aborts finds the writer marked as ended
    // and is not logged as a read failure.
    std::lock_guard lock(end->mutex);
    end->ended = true;
    end->failed = failed;
  }
  // The reader may be waiting for data that will never come now.
  if (!close_sent || failed) beast::get_lowest_layer(c->ws).cancel();
}

// Delivers messages until the sink returns false, the peer closes or a read fails. At most one
// Close event is sent, and the teardown after the loop follows each of these exits.
template <class Stream>
runtime::Task<void> reader(std::shared_ptr<Connection<Stream>> c, std::shared_ptr<SocketShared> shared,
                           std::shared_ptr<WriterEnd> end, EventSink sink, std::function<void()> forget) {
  beast::flat_buffer buffer;
  for (;;) {
    boost::system::error_code ec;
    try {
      buffer.clear();
      co_await c->ws.async_read(buffer, use_awaitable);
    } catch (const boost::system::system_error& e) {
      ec = e.code();
    }
    if (!ec) {
      auto data = buffer.data();
      const auto* bytes = static_cast<const std::uint8_t*>(data.data());
      bool delivered = c->ws.got_text()
                           ? sink({RealtimeSocketEvent::Text{std::string(reinterpret_cast<const char*>(bytes), data.size())}})
                           : sink({RealtimeSocketEvent::Binary{std::vector<std::uint8_t>(bytes, bytes + data.size())}});
      if (!delivered) break;
      continue;
    }
    bool writer_ended, writer_failed, close_sent;
    {
      std::lock_guard lock(end->mutex);
      writer_ended = end->ended;
      writer_failed = end->failed;
      close_sent = end->close_sent;
    }
    if (ec == websocket::error::closed) {
      // With close_sent the peer's frame merely answers ours, so no event is sent. Otherwise
      // details are filled only if the peer gave a code.
      if (!close_sent) {
        const auto& r = c->ws.reason();
        RealtimeSocketEvent::Close close;
        if (r.code != websocket::close_code::none) close.details = CloseDetails{static_cast<std::uint16_t>(r.code), std::string(r.reason.c_str())};
        sink({close});
      }
      break;
    }
    // The read ended because this side was finishing. That stays silent unless a write failed,
    // which the sink has not yet heard of.
    if (writer_ended || close_sent) {
      if (writer_failed) sink({RealtimeSocketEvent::Close{}});
      break;
    }
    warn(format("realtime socket read failed: {}", ec.message()));
    sink({RealtimeSocketEvent::Close{}});
    break;
  }
  // The writer is told to stop before the socket goes away, as it may be asleep waiting for a
  // frame.
  shared->stop_writer();
  if (forget) forget();
  boost::system::error_code ignored;
  beast::get_lowest_layer(c->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(c->ws).close();
}

// Exactly the five handshake headers, in this order; nothing that could
// identify the user or the app.
void set_handshake_headers(websocket::request_type& req) {
  // Copied first because the field values are views into the request, which erase invalidates. The
  // key has to go back unchanged, as the server's accept value is checked against it. User agent
  // and extensions are not set again, so no compression is offered.
  std::string host(req[http::field::host]), key(req[http::field::sec_websocket_key]);
  for (auto field : {http::field::host, http::field::upgrade, http::field::connection, http::field::sec_websocket_key,
                     http::field::sec_websocket_version, http::field::user_agent, http::field::sec_websocket_extensions})
    req.erase(field);
  req.set(http::field::host, host);
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  req.set(http::field::sec_websocket_key, key);
}

template <class Stream>
RealtimeSocketHandle start_tasks(std::shared_ptr<Connection<Stream>> c, asio::strand<asio::any_io_executor> strand,
                                 std::string publishable_key, TokenProvider tokens, EventSink sink,
                                 std::function<void()> forget) {
  auto shared = std::make_shared<SocketShared>();
  auto end = std::make_shared<WriterEnd>();
  // The connect deadline still sits on the stream; left in place, it would end the open socket
  // when it passes.
  beast::get_lowest_layer(c->ws).expires_never();
  // Turns off the WebSocket layer's handshake and idle timeouts and its keep-alive pings.
  c->ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  // One strand runs both coroutines, so they do not touch the stream from two threads at once, and
  // Beast allows one read and one write to be pending together. sink is copied here because the
  // reader takes it next.
  asio::co_spawn(strand, writer(c, shared, end, std::move(publishable_key), std::move(tokens), sink), asio::detached);
  asio::co_spawn(strand, reader(c, shared, end, std::move(sink), std::move(forget)), asio::detached);
  return RealtimeSocketHandle(shared);
}

std::string connect_failure(const boost::system::system_error& e, std::chrono::steady_clock::time_point deadline) {
  // The WebSocket layer reports the stream's expiry as a cancelled operation.
  if (e.code() == beast::error::timeout || std::chrono::steady_clock::now() >= deadline)
    return format("realtime socket connect timed out after {}s", kConnectTimeoutSeconds);
  return format("realtime socket connect failed: {}", e.code().message());
}

runtime::Task<Result<RealtimeSocketHandle>> open_realtime_socket(Target t, std::string publishable_key,
                                                                 TokenProvider tokens, EventSink sink,
                                                                 std::function<void()> forget) {
  auto strand = asio::make_strand(asio::any_io_executor(runtime::io_context().get_executor()));
  // One absolute deadline, taken before the lookup, so connecting and the handshakes share it
  // instead of each getting the full time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  try {
    tcp::resolver resolver(strand);
    auto addresses = co_await resolver.async_resolve(t.host, t.port, use_awaitable);
    if (addresses.empty()) co_return fail("realtime socket connect failed: could not resolve to any address");
    beast::tcp_stream tcp_stream(strand);
    tcp_stream.expires_at(deadline);
    co_await tcp_stream.async_connect(addresses, use_awaitable);
    if (!t.tls) {
      auto c = std::make_shared<Connection<beast::tcp_stream>>(std::move(tcp_stream));
      c->ws.set_option(websocket::stream_base::decorator(set_handshake_headers));
      co_await c->ws.async_handshake(t.host_header, t.path_and_query, use_awaitable);
      co_return start_tasks(c, strand, std::move(publishable_key), std::move(tokens), std::move(sink), std::move(forget));
    }
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_default_verify_paths();
    {
      std::lock_guard lock(anchor_mutex);
      // Adds to the default roots and does not replace them. A file that cannot be loaded throws
      // and comes back as a connect failure.
      if (extra_anchor) ctx.load_verify_file(*extra_anchor);
    }
    ctx.set_verify_mode(ssl::verify_peer);
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    auto c = std::make_shared<Connection<TlsStream>>(TlsStream(std::move(tcp_stream), ctx));
    auto& tls = c->ws.next_layer();
    // Asio does not send the server name by itself, and a server with several certificates needs
    // it to choose one.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), t.host.c_str()))
      co_return fail("realtime socket connect failed: the host name cannot be used for TLS");
    // verify_peer alone checks the certificate chain; this ties the certificate to the requested
    // host. It has to be set before the handshake.
    tls.set_verify_callback(ssl::host_name_verification(t.host));
    co_await tls.async_handshake(ssl::stream_base::client, use_awaitable);
    c->ws.set_option(websocket::stream_base::decorator(set_handshake_headers));
    co_await c->ws.async_handshake(t.host_header, t.path_and_query, use_awaitable);
    co_return start_tasks(c, strand, std::move(publishable_key), std::move(tokens), std::move(sink), std::move(forget));
  } catch (const boost::system::system_error& e) {
    co_return fail(connect_failure(e, deadline));
  }
}

}  // namespace

// Accepts a URL with the configured project's host and port, the matching WebSocket scheme and one
// fixed path, and returns its normalized text. A query is let through. For an https project
// without a port, wss on the same host with port 443 passes, while ws fails on the scheme.
Result<std::string> check_realtime_url(std::string_view project_url, std::string_view requested) {
  auto refuse = [](std::string_view reason) {
    std::string text = format("realtime socket refused: {}", reason);
    warn(format("{} (requested origin differs from QUENZA_SUPABASE_URL, or is malformed)", text));
    return Error(text);
  };
  auto project = parse_normalized(project_url);
  if (!project || project_url.empty()) return refuse("no Supabase project URL is configured");
  std::string project_scheme = lower(std::string(project->scheme()));
  std::string wanted;
  if (project_scheme == "https")
    wanted = "wss";
  else if (project_scheme == "http")
    wanted = "ws";
  else
    return refuse("the configured Supabase URL is not http(s)");
  auto url = parse_normalized(requested);
  if (!url) return refuse("the requested URL does not parse");
  if (lower(std::string(url->scheme())) != wanted) return refuse("wrong scheme for the configured project");
  if (!url->user().empty() || url->has_password()) return refuse("userinfo is not allowed");
  if (!url->has_authority() || url->encoded_host().empty() ||
      lower(std::string(url->encoded_host())) != lower(std::string(project->encoded_host())))
    return refuse("not the configured project's host");
  if (effective_port(*url) != effective_port(*project)) return refuse("not the configured project's port");
  if (url->encoded_path() != "/realtime/v1/websocket") return refuse("not the Realtime endpoint");
  if (url->has_fragment()) return refuse("fragments are not allowed");
  return std::string(url->buffer());
}

runtime::Task<Result<std::uint32_t>> connect_realtime_socket(std::shared_ptr<RealtimeSockets> sockets,
                                                             ProjectEndpoint project, std::string url,
                                                             TokenProvider token_provider, EventSink sink) {
  auto checked = check_realtime_url(project.url, url);
  if (!checked) co_return checked.error();
  auto u = *parse_normalized(*checked);
  Target t;
  t.tls = lower(std::string(u.scheme())) == "wss";
  // encoded_host keeps the brackets of an IPv6 address, which the resolver does not take: [::1]
  // becomes ::1.
  t.host = u.host_type() == boost::urls::host_type::ipv6 ? u.host_address() : std::string(u.encoded_host());
  std::uint16_t port = effective_port(u);
  t.port = std::to_string(port);
  // For wss, port 8443 gives host:8443 and port 443 gives just the host. An IPv6 address keeps its
  // brackets in this header.
  t.host_header = std::string(u.encoded_host()) + (u.has_port() && port != (t.tls ? 443 : 80) ? ":" + t.port : "");
  t.path_and_query = std::string(u.encoded_path()) + (u.has_query() ? "?" + std::string(u.encoded_query()) : "");

  // Reserved before connecting because forget, which is handed to the reader, needs the id.
  auto id = reserve_realtime_socket(*sockets);
  if (!id) co_return id.error();
  // The weak pointer lets a reader that outlives the registry finish without using it or keeping
  // it alive.
  std::function<void()> forget = [weak = std::weak_ptr<RealtimeSockets>(sockets), id = *id] {
    if (auto s = weak.lock()) (void)remove_realtime_socket(*s, id);
  };
  auto handle = co_await open_realtime_socket(std::move(t), std::move(project.publishable_key),
                                              std::move(token_provider), std::move(sink), std::move(forget));
  // No reader was started on this path, so nothing would call forget, and the reservation is given
  // back here.
  if (!handle) {
    (void)remove_realtime_socket(*sockets, *id);
    warn(handle.message());
    co_return handle.error();
  }
  fill_realtime_socket(*sockets, *id, std::move(*handle));
  co_return *id;
}

Result<void> send_realtime_frame(RealtimeSockets& sockets, std::uint32_t id, std::uint64_t seq,
                                 OutgoingMessage message) {
  std::shared_ptr<SocketShared> shared;
  {
    // The lock covers just the lookup, and the copied pointer keeps the state alive afterwards. An
    // entry that has no handle yet is reported as unknown.
    std::lock_guard lock(sockets.mutex);
    auto it = sockets.sockets.find(id);
    if (it == sockets.sockets.end() || !it->second || !it->second->shared())
      return fail(format("unknown realtime socket {}", id));
    shared = it->second->shared();
  }
  std::string refusal;
  std::size_t size = message.size();
  if (size > kMaxFrameBytes) {
    refusal = format("realtime frame refused: {} bytes is over {}", size, kMaxFrameBytes);
  } else {
    switch (shared->try_queue(seq, std::move(message))) {
      case SocketShared::Queued::sent: return ok();
      case SocketShared::Queued::closed: return fail("realtime socket is closed");
      case SocketShared::Queued::full: refusal = "realtime socket send queue is full"; break;
    }
  }
  // Recorded before the wake is raised, so that the woken writer finds it: if 1 is refused while 2
  // waits, the writer passes 1 and sends 2. A closed socket returns earlier, without a record.
  shared->refused.add(seq);
  shared->raise_wake();
  return fail(refusal);
}

Result<void> disconnect_realtime_socket(RealtimeSockets& sockets, std::uint32_t id) {
  auto removed = TRY(remove_realtime_socket(sockets, id));
  // An entry removed before it had a handle leaves nothing to abort.
  if (removed) removed->abort();
  return ok();
}

void set_extra_trust_anchor_for_test(std::optional<std::string> pem_path) {
  std::lock_guard lock(anchor_mutex);
  extra_anchor = std::move(pem_path);
}

}  // namespace quenza::cloud::realtime
