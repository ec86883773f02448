// Private to src/images/: the extension of a path's last component, the way
// the callers here judge it: none for "..", for names without a dot and for
// names whose only dot is the first character; "" for a name ending in ".".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenza::images::detail {

inline std::optional<std::string> path_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

}  // namespace quenza::images::detail
