// The commands the application shell answers itself, in the call:
// `check_cloud_config`, `get_user_context`, `set_user_context` and
// `set_back_button_active`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::app {

struct CloudConfigStatus {
  bool isConfigured = false;
  std::string message;
  std::vector<std::string> missingConfig;
  // The project in force, when configured: the page's realtime client
  // connects to it through the native socket and must name the same origin.
  std::string supabaseUrl;
  std::string supabasePublishableKey;
};

// Whether cloud sync can be used at all; also called by the setup hook for
// its log line. Never fails.
CloudConfigStatus check_cloud_config();
// The same rule over given values (the backend URL, then the publishable key).
CloudConfigStatus check_cloud_config_values(std::string_view url, std::string_view key);
// Compact JSON with `missingConfig` and the project's URL and key left out
// when empty.
std::string to_compact_json(const CloudConfigStatus& status);

void register_small_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::app
