#include "app/pending_commands.h"

#include "lib/handlers.h"

namespace quenza::lib {

// Every command the page calls is built; a command declared before its
// handler exists goes here as r.declare<Args>("name", RunMode::task).
void register_pending_commands(HandlerRegistry&) {}

}  // namespace quenza::lib
