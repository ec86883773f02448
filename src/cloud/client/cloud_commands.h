// The cloud client's commands for the page.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud {
void register_cloud_client_commands(lib::HandlerRegistry& registry);
}
