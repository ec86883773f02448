#include "window_shape/pin_support.h"

#include <cstdlib>

#include "files/capped_read.h"
#include "json/writer.h"
#include "window_shape/white_space.h"

namespace quenza::window_shape {

namespace {

// The variable's value without the white space around it, or none when it
// is unset or not UTF-8. A copy, not a view: the lookup's answer is a
// temporary that ends with the statement that asked for it.
std::optional<std::string> trimmed(const std::optional<std::string>& value) {
  if (!value || !files::is_valid_utf8(*value)) return std::nullopt;
  return std::string(trim_white_space(*value));
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char c = a[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[k]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

PinSupport get_window_pin_support(const EnvLookup& env) {
  bool wayland = false;
  if (auto session = trimmed(env("XDG_SESSION_TYPE")); session && equals_ascii_ci(*session, "wayland"))
    wayland = true;
  if (!wayland)
    if (auto display = trimmed(env("WAYLAND_DISPLAY")); display && !display->empty()) wayland = true;
  if (wayland) return PinSupport{false, std::string("wayland")};
  return PinSupport{true, std::nullopt};
}

std::string pin_support_json(const PinSupport& support) {
  json::Writer w;
  w.begin_object();
  w.key("supported");
  w.boolean(support.supported);
  w.key("reason");
  if (support.reason) w.string(*support.reason);
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace quenza::window_shape
