// The page's publishing commands: publish, rename, regenerate and unpublish
// through `publish-board`, and the publication lists and publish state.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::publications {
void register_publication_commands(lib::HandlerRegistry& registry);
}
