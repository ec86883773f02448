/*
 * Decides which backend URL, publishable key and frontend URL are in force. Each goes through
 * setting(), which prefers an environment value that passes its check, then a built-in value that
 * passes the same check, and otherwise leaves the value empty. Nothing is cached: each call reads
 * the environment and validates again. The *_setting functions also report why an override was
 * refused, while the plain getters return the value alone.
 */
#include "cloud/client/cloud_config.h"

#include <cstdlib>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "cloud_build_settings.h"  // made by CMake
#include "logging/format.h"

namespace quenza::cloud {
namespace {

// Judges the host as written and resolves no names, so another name that happens to point at this
// computer does not count.
bool is_loopback(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      return u.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: {
      std::string host = u.host_name();  // percent-decoded
      for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // Compared whole, after lower-casing: "LOCALHOST" matches, "localhost.example" does not. The
      // form with a final dot is the same name written as fully qualified.
      return host == "localhost" || host == "localhost.";
    }
    default:
      return false;
  }
}

std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// The check also normalizes: what is stored is the string it returns, not the raw input.
CloudSetting setting(std::string_view env_name, std::string_view builtin,
                     Result<std::string> (*check)(std::string_view)) {
  CloudSetting out;
  // A variable that is set but empty still enters this branch; both checks refuse empty text, so
  // it is reported as refused and the built-in value is tried.
  if (const char* raw = std::getenv(std::string(env_name).c_str())) {
    auto checked = check(raw);
    if (checked.ok()) {
      out.value = std::move(*checked);
      return out;
    }
    out.refused_override = format("{} is set but not used: {}", env_name, checked.message());
  }
  // A built-in value is checked too, so a build setting that could not work
  // leaves cloud sync off instead of failing on every request.
  if (!builtin.empty()) {
    // A built-in value that fails leaves no message, only an empty value. After a refused
    // override, a good one here means the result holds both a value and the refusal text.
    if (auto checked = check(builtin); checked.ok()) out.value = std::move(*checked);
  }
  return out;
}

}  // namespace

std::string_view builtin_supabase_url() { return QUENZA_BUILTIN_SUPABASE_URL; }
std::string_view builtin_supabase_publishable_key() { return QUENZA_BUILTIN_SUPABASE_PUBLISHABLE_KEY; }
std::string_view builtin_frontend_url() { return QUENZA_BUILTIN_FRONTEND_URL; }

Result<std::string> check_service_url(std::string_view url) {
  if (url.empty()) return Error("the address is empty");
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return Error("not an absolute URL");
  const boost::urls::url_view& u = *parsed;
  const bool https = u.scheme_id() == boost::urls::scheme::https;
  const bool http = u.scheme_id() == boost::urls::scheme::http;
  if (!https && !http) return Error("the address must start with https://");
  if (!u.has_authority() || u.encoded_host().empty()) return Error("the address has no host");
  // Boost.URL 1.81 reads "http://127.0.0.1.evil.example" as the host
  // 127.0.0.1 with the path ".evil.example"; after an authority a path must
  // start with "/", so such a text is no URL at all.
  if (!u.encoded_path().empty() && !u.encoded_path().starts_with('/')) return Error("not an absolute URL");
  if (u.has_userinfo()) return Error("the address must not carry a user name or password");
  if (u.has_query() || u.has_fragment()) return Error("the address must not have a query or fragment");
  if (http && !is_loopback(u)) return Error("plain http is allowed only for a loopback host (127.0.0.1, ::1, localhost)");
  return without_trailing_slashes(url);
}

// The key is sent as a header value, so the allowed set leaves out spaces and line breaks; a key
// pasted with a trailing newline is refused, not trimmed. A key of exactly 2048 characters still
// passes.
Result<std::string> check_publishable_key(std::string_view key) {
  if (key.empty()) return Error("the key is empty");
  if (key.size() > 2048) return Error("the key is longer than 2048 characters");
  for (char c : key) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-' || c == '.';
    if (!allowed) return Error("the key holds a character that is not allowed");
  }
  return std::string(key);
}

CloudSetting supabase_url_setting() { return setting(kSupabaseUrlEnv, builtin_supabase_url(), check_service_url); }
CloudSetting supabase_publishable_key_setting() {
  return setting(kSupabaseAnonKeyEnv, builtin_supabase_publishable_key(), check_publishable_key);
}
CloudSetting frontend_url_setting() { return setting(kFrontendUrlEnv, builtin_frontend_url(), check_service_url); }

// An empty string from these getters means that no usable value was found, so callers must allow
// for it.
std::string supabase_url() { return supabase_url_setting().value; }
std::string supabase_publishable_key() { return supabase_publishable_key_setting().value; }
std::string frontend_base_url() { return frontend_url_setting().value; }

}  // namespace quenza::cloud
