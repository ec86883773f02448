// realtime_socket_connect, realtime_socket_send and realtime_socket_disconnect.
#pragma once

#include "cloud/realtime_socket/realtime_socket.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::realtime {

void register_realtime_socket_commands(lib::HandlerRegistry& registry);

// Where the sockets get the signed-in user's token for the frames that carry
// one. Until the session installs its own, nobody is signed in and the
// project's publishable key stands in for the token.
void set_realtime_token_provider(TokenProvider provider);

}  // namespace quenza::cloud::realtime
