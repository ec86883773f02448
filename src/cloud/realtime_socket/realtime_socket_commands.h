// realtime_socket_connect, realtime_socket_send and realtime_socket_disconnect.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::realtime {

void register_realtime_socket_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::cloud::realtime
