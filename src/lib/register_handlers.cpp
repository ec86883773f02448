// The one place where every subsystem's command handlers join the table.
// A command without a registered handler answers that it is not available
// yet (after its arguments were read).
#include "lib/handlers.h"
#include "lib/small_commands.h"
#include "images/images.h"

namespace quenza::lib {

void register_all_handlers(HandlerRegistry& registry) {
  register_small_commands(registry);
  images::register_image_commands(registry);
}

}  // namespace quenza::lib
