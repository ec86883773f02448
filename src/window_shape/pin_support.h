// Whether the main window can be pinned above other windows: not under
// Wayland, where a client cannot keep itself on top or cut its own input.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenza::window_shape {

struct PinSupport {
  bool supported = true;
  std::optional<std::string> reason;  // "wayland" when unsupported
  bool operator==(const PinSupport&) const = default;
};

// The value of an environment variable, or none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_env(const char* name);

// Looked at anew on every call: XDG_SESSION_TYPE "wayland" (any case,
// surrounding white space ignored) or a non-blank WAYLAND_DISPLAY. Values that
// are not UTF-8 count as unset.
PinSupport get_window_pin_support(const EnvLookup& env = process_env);

// {"supported":true,"reason":null}
std::string pin_support_json(const PinSupport& support);

}  // namespace quenza::window_shape
