// The realtime socket commands: read the arguments, call the socket module,
// write the answer.
#include "cloud/realtime_socket/realtime_socket_commands.h"

#include <mutex>

#include "cloud/client/cloud_config.h"
#include "cloud/realtime_socket/realtime_socket.h"
#include "lib/handlers.h"
#include "lib/request_records.h"

namespace quenza::cloud::realtime {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

struct ConnectArgs {
  std::string url;
  shell::Channel onMessage;
};
BOOST_DESCRIBE_STRUCT(ConnectArgs, (), (url, onMessage))

struct SendArgs {
  std::uint32_t id = 0;
  std::uint64_t seq = 0;
  OutgoingMessage message;
};
BOOST_DESCRIBE_STRUCT(SendArgs, (), (id, seq, message))

struct DisconnectArgs {
  std::uint32_t id = 0;
};
// Boost.Describe exposes just the members listed here, so a field added to the struct must also be
// added to its list.
BOOST_DESCRIBE_STRUCT(DisconnectArgs, (), (id))

std::mutex token_provider_mutex;
// Empty until a provider is installed; read and written only under token_provider_mutex.
TokenProvider installed_token_provider;

TokenProvider current_token_provider() {
  std::lock_guard lock(token_provider_mutex);
  if (installed_token_provider) return installed_token_provider;
  return []() -> Task<TokenOutcome> { co_return TokenOutcome{NoToken{}}; };
}

// Turns a success without a value into a JSON null answer and passes an error on.
Result<Answer> null_or_error(const Result<void>& r) {
  if (!r) return r.error();
  return Answer::null();
}

}  // namespace

void set_realtime_token_provider(TokenProvider provider) {
  std::lock_guard lock(token_provider_mutex);
  installed_token_provider = std::move(provider);
}

void register_realtime_socket_commands(lib::HandlerRegistry& r) {
  r.task<ConnectArgs>("realtime_socket_connect", [](CommandContext& c, ConnectArgs a) -> Task<Result<Answer>> {
    auto sockets = c.state<RealtimeSockets>("RealtimeSockets");
    if (!sockets) co_return sockets.error();
    // EventSink is a std::function, whose target must be copyable; the shared pointer lets every
    // copy of the sink report to the same channel and keeps it alive.
    auto channel = std::make_shared<shell::Channel>(std::move(a.onMessage));
    EventSink sink = [channel](const RealtimeSocketEvent& e) {
      channel->send(event_json(e));
      return true;
    };
    ProjectEndpoint project{supabase_url(), supabase_publishable_key()};
    std::string url = std::move(a.url);
    auto id = co_await connect_realtime_socket(*sockets, std::move(project), std::move(url),
                                               current_token_provider(), std::move(sink));
    if (!id) co_return id.error();
    // The id goes out as a bare JSON number, so the first socket of a fresh registry is answered
    // as 0.
    co_return Answer::json_text(std::to_string(*id));
  });
  r.in_call<SendArgs>("realtime_socket_send", [](CommandContext& c, SendArgs a) -> Result<Answer> {
    auto sockets = TRY(c.state<RealtimeSockets>("RealtimeSockets"));
    return null_or_error(send_realtime_frame(*sockets, a.id, a.seq,
                                             std::move(a.message)));
  });
  r.in_call<DisconnectArgs>("realtime_socket_disconnect", [](CommandContext& c, DisconnectArgs a) -> Result<Answer> {
    auto sockets = TRY(c.state<RealtimeSockets>("RealtimeSockets"));
    // The handle is reached by id alone, so a second disconnect with the same id gets the
    // unknown-socket error.
    return null_or_error(disconnect_realtime_socket(*sockets, a.id));
  });
}

}  // namespace quenza::cloud::realtime
