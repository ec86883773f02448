/*
 * Sorts the addresses a webview wants to open: the app's own origin stays inside, a short list of
 * schemes goes to the desktop, and the rest is refused. decide_navigation combines the two tests,
 * and no state is kept between calls.
 */
#include "shell/app_origin.h"

#include <algorithm>
#include <array>

namespace quenza::shell {
namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

bool is_app_origin_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  // "quenza://localhost.evil/" or "quenza://localhost:8080/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_page_uri(std::string_view entry_url) {
  std::string out(kAppOrigin);
  if (!entry_url.starts_with('/')) out += '/';
  out += entry_url;
  return out;
}

bool opener_url_allowed(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kAllowed{"mailto:", "tel:", "http://",
                                                            "https://"};
  return std::any_of(kAllowed.begin(), kAllowed.end(),
                     [&](std::string_view p) { return starts_with_nocase(url, p); });
}

NavigationDecision decide_navigation(std::string_view uri) {
  if (is_app_origin_uri(uri)) return NavigationDecision::Allow;
  if (opener_url_allowed(uri)) return NavigationDecision::OpenExternally;
  return NavigationDecision::Deny;
}

}  // namespace quenza::shell
