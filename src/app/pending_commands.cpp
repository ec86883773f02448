#include "app/pending_commands.h"

#include "lib/handlers.h"

namespace quenza::app {

// Every command the page calls is built; a command declared before its
// handler exists goes here as registry.declare<Args>("name", RunMode::task).
void register_pending_commands(lib::HandlerRegistry& registry) { (void)registry; }

}  // namespace quenza::app
