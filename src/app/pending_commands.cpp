#include "app/pending_commands.h"

#include "lib/handlers.h"

namespace quenza::lib {

// Commands the page knows of that are not built yet are declared here, so
// that calling one answers that it is not available. Every command is built
// now.
void register_pending_commands(HandlerRegistry&) {}

}  // namespace quenza::lib
