// The single-image upload command (registered for callers other than the
// page, which uploads through the sync).
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::upload {
void register_upload_commands(lib::HandlerRegistry& registry);
}
