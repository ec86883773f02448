// What the page may call of the platform services ("plugin:{service}|{command}"):
// a closed list for the window "main" and the application's own pages. The
// application's own commands are not in it and are never checked here.
#pragma once

#include <span>
#include <string_view>

namespace quenza::config::permissions {

inline constexpr std::string_view kMainWindowPattern = "main";

// The allowed and denied values of a command scope, as glob patterns.
struct Scope {
  std::string_view key;  // "url"
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct PermissionEntry {
  std::string_view command;  // the full name, "plugin:window|set_always_on_top"
  std::string_view window_pattern = kMainWindowPattern;
  bool local_only = true;
  const Scope* scope = nullptr;
};

// The resolved table, sorted by command name.
std::span<const PermissionEntry> resolved_table();

// Denied commands: none in this program.
std::span<const PermissionEntry> denied_table();

// The opener's URL scope: mailto:, tel:, http:// and https:// URLs.
const Scope& opener_url_scope();

}  // namespace quenza::config::permissions
