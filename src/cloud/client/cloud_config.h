// Where the backend is: the project URL, its publishable key and the web
// edition's base address.
//
// Each setting has a built-in value, fixed when the program is built (the
// CMake cache variables QUENZA_SUPABASE_URL, QUENZA_SUPABASE_PUBLISHABLE_KEY
// and QUENZA_FRONTEND_URL; empty unless the build sets them, which leaves
// cloud sync "not configured" and the program fully offline). An environment
// variable of the same name overrides the built-in value when it is set and
// valid, so a user can point Quenza at a backend of their own (a local one
// included). An address must be https, or http for a loopback host only, so a
// stray variable can never send boards in the clear over a network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::cloud {

inline constexpr std::string_view kSupabaseUrlEnv = "QUENZA_SUPABASE_URL";
inline constexpr std::string_view kSupabaseAnonKeyEnv = "QUENZA_SUPABASE_ANON_KEY";
inline constexpr std::string_view kFrontendUrlEnv = "QUENZA_FRONTEND_URL";

// The built-in values (possibly empty).
std::string_view builtin_supabase_url();
std::string_view builtin_supabase_publishable_key();
std::string_view builtin_frontend_url();

// A base address the program may talk to: an absolute http(s) URL with a host
// and nothing after the path (no user info, query or fragment), https unless
// the host is loopback (127.0.0.0/8, ::1, localhost). Answers it without
// trailing "/" characters, or why it is refused.
Result<std::string> check_service_url(std::string_view url);

// A publishable key: 1 to 2048 characters of A-Z, a-z, 0-9, "_", "-" and ".".
// (A header value that could carry anything else is refused before it is sent.)
Result<std::string> check_publishable_key(std::string_view key);

// One setting as it stands: the value in force (empty when there is none) and,
// when the environment variable was set but refused, why.
struct CloudSetting {
  std::string value;
  std::optional<std::string> refused_override;
};

CloudSetting supabase_url_setting();
CloudSetting supabase_publishable_key_setting();
CloudSetting frontend_url_setting();

// The values in force.
std::string supabase_url();
std::string supabase_publishable_key();
// The web edition's base address without trailing "/" characters.
std::string frontend_base_url();

}  // namespace quenza::cloud
