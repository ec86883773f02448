// The account commands of the page, and the start-up wiring of the session
// code to the application (events, data folder, browser, token source).
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}
namespace quenza::shell {
class AppHandle;
}

namespace quenza::cloud::auth {
void register_auth_commands(lib::HandlerRegistry& registry);
void install_auth(shell::AppHandle& app);
}  // namespace quenza::cloud::auth
