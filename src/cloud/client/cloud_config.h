// The backend's deployment settings. The program talks to the project it was
// built for: the environment variables are read (and must be valid UTF-8)
// but cannot redirect it, so a stray variable never sends a user's boards to
// another server.
#pragma once

#include <string>
#include <string_view>

namespace quenza::cloud {

inline constexpr std::string_view kSupabaseUrlEnv = "QUENZA_SUPABASE_URL";
inline constexpr std::string_view kSupabaseAnonKeyEnv = "QUENZA_SUPABASE_ANON_KEY";

// Deployment settings of the hosted project.
inline constexpr std::string_view kBuiltinSupabaseUrl = "https://quenza-backend.supabase.co";
inline constexpr std::string_view kBuiltinSupabasePublishableKey =
    "sb_publishable_quenza_desktop_0c5e1f7a9b2d4c6e8f01";

// Reads `env_name` and answers a copy of `builtin` (empty when there is none).
// Never fails.
std::string cloud_config_value(std::string_view env_name, std::string_view builtin);

// The two settings as the cloud client uses them.
std::string supabase_url();
std::string supabase_publishable_key();

}  // namespace quenza::cloud
