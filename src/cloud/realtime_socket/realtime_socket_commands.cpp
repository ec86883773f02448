// The realtime socket commands: read the arguments, call the socket module,
// write the answer.
#include "cloud/realtime_socket/realtime_socket_commands.h"

#include "cloud/auth/token_refresh.h"
#include "cloud/client/cloud_config.h"
#include "cloud/realtime_socket/realtime_socket.h"
#include "lib/handlers.h"

namespace quenza::cloud::realtime {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// The signed-in user's token for each frame that carries one; when nobody is
// signed in the project's publishable key stands in for it.
TokenProvider session_token_provider() {
  return []() -> Task<TokenOutcome> {
    auto token = co_await auth::get_valid_access_token();
    if (token.ok()) co_return TokenOutcome{std::move(*token)};
    if (token.message() == auth::kNotAuthenticated) co_return TokenOutcome{NoToken{}};
    co_return TokenOutcome{std::move(token).error()};
  };
}

Result<Answer> null_or_error(const Result<void>& r) {
  if (!r) return r.error();
  return Answer::null();
}

}  // namespace

void register_realtime_socket_commands(lib::HandlerRegistry& r) {
  r.task("realtime_socket_connect", [](CommandContext& c) -> Task<Result<Answer>> {
    auto sockets = c.state<RealtimeSockets>("RealtimeSockets");
    if (!sockets) co_return sockets.error();
    auto channel = std::make_shared<shell::Channel>(c.args.take<shell::Channel>("onMessage"));
    EventSink sink = [channel](const RealtimeSocketEvent& e) {
      channel->send(event_json(e));
      return true;
    };
    ProjectEndpoint project{supabase_url(), supabase_publishable_key()};
    std::string url = c.args.take<std::string>("url");
    auto id = co_await connect_realtime_socket(*sockets, std::move(project), std::move(url),
                                               session_token_provider(), std::move(sink));
    if (!id) co_return id.error();
    co_return Answer::json_text(std::to_string(*id));
  });
  r.in_call("realtime_socket_send", [](CommandContext& c) -> Result<Answer> {
    auto sockets = TRY(c.state<RealtimeSockets>("RealtimeSockets"));
    return null_or_error(send_realtime_frame(*sockets, c.args.get<std::uint32_t>("id"), c.args.get<std::uint64_t>("seq"),
                                             c.args.take<OutgoingMessage>("message")));
  });
  r.in_call("realtime_socket_disconnect", [](CommandContext& c) -> Result<Answer> {
    auto sockets = TRY(c.state<RealtimeSockets>("RealtimeSockets"));
    return null_or_error(disconnect_realtime_socket(*sockets, c.args.get<std::uint32_t>("id")));
  });
}

}  // namespace quenza::cloud::realtime
