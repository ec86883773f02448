// The page's command that prepares a board's publication renditions.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::renditions {
void register_rendition_commands(lib::HandlerRegistry& registry);
}
