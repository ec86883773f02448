// The app's own origin and what the main webview may navigate to.
#pragma once

#include <string>
#include <string_view>

namespace quenza::shell {

inline constexpr std::string_view kAppScheme = "quenza";
inline constexpr std::string_view kAppOrigin = "quenza://localhost";
inline constexpr std::string_view kIpcPathPrefix = "/ipc/";

// True for "quenza://localhost" and anything below "quenza://localhost/".
bool is_app_origin_uri(std::string_view uri);

// The page URL of a window entry's url ("index.html" -> "quenza://localhost/index.html").
std::string app_page_uri(std::string_view entry_url);

enum class NavigationDecision {
  Allow,           // stays on our origin
  OpenExternally,  // http, https, mailto and tel go to the desktop's opener
  Deny,            // anything else (file:, data:, other schemes or hosts)
};

NavigationDecision decide_navigation(std::string_view uri);

// The URL scope of the opener: every URL beginning with "mailto:", "tel:",
// "http://" or "https://" (scheme matched without regard to case).
bool opener_url_allowed(std::string_view url);

}  // namespace quenza::shell
