// A WebSocket to the backend's realtime service on behalf of the page:
// connect (only to the configured project's realtime endpoint), send and
// disconnect by socket id, with every frame and the socket's end reported
// through an event sink. The access token never travels in the upgrade
// request; the writer puts it into the frames that carry the page's
// placeholder (token_swap.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "lib/outgoing_message.h"
#include "cloud/realtime_socket/realtime_sockets.h"
#include "cloud/realtime_socket/socket_events.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::realtime {

// The user's access token for a frame: the token, nothing when nobody is
// signed in (the publishable key goes in its place), or why there is none.
struct NoToken {};
using TokenOutcome = std::variant<std::string, NoToken, Error>;
using TokenProvider = std::function<runtime::Task<TokenOutcome>()>;

// Hands one event to the page; false when the page's channel refused it.
using EventSink = std::function<bool(const RealtimeSocketEvent&)>;

struct ProjectEndpoint {
  std::string url;              // the configured project URL
  std::string publishable_key;  // used in place of a token when signed out
};

inline constexpr int kConnectTimeoutSeconds = 15;

// The checks of a requested URL against the project: its normalised form to
// connect to, or "realtime socket refused: {reason}".
Result<std::string> check_realtime_url(std::string_view project_url, std::string_view requested);

// Connects and answers the new socket's id once the WebSocket handshake is
// done; the socket's writer and reader then run on their own.
runtime::Task<Result<std::uint32_t>> connect_realtime_socket(std::shared_ptr<RealtimeSockets> sockets,
                                                             ProjectEndpoint project, std::string url,
                                                             TokenProvider token_provider, EventSink sink);

// Queues one frame (never waits). Refusals are remembered by number so the
// writer does not wait for them.
Result<void> send_realtime_frame(RealtimeSockets& sockets, std::uint32_t id, std::uint64_t seq,
                                 OutgoingMessage message);

// Takes the socket out of the registry and asks it to close.
Result<void> disconnect_realtime_socket(RealtimeSockets& sockets, std::uint32_t id);

// For tests: a TLS trust anchor (PEM file) used besides the system's store.
void set_extra_trust_anchor_for_test(std::optional<std::string> pem_path);

}  // namespace quenza::cloud::realtime
