#include "cloud/client/cloud_config.h"

#include <cstdlib>

namespace quenza::cloud {
namespace {

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string cloud_config_value(std::string_view env_name, std::string_view builtin) {
  // The variable is looked at only so that a broken environment shows up in
  // a debugger; whatever it holds, the built-in value is the one in force.
  if (const char* raw = std::getenv(std::string(env_name).c_str())) {
    [[maybe_unused]] bool valid = is_utf8(raw);
  }
  return std::string(builtin);
}

std::string supabase_url() { return cloud_config_value(kSupabaseUrlEnv, kBuiltinSupabaseUrl); }
std::string supabase_publishable_key() {
  return cloud_config_value(kSupabaseAnonKeyEnv, kBuiltinSupabasePublishableKey);
}

}  // namespace quenza::cloud
