// Commands the page already calls whose handlers are not built yet. Each
// reads its arguments and answers that it is not available yet; a
// subsystem that builds one moves its declaration beside the handler.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::app {

void register_pending_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::app
