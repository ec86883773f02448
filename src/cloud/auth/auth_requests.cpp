/*
 * Sends the JSON POSTs of the sign-in flows, builds their bodies and query strings, and tells the
 * page when the session changes. The event path relies on one process-wide environment behind a
 * mutex: `set_auth_environment` replaces it whole, `auth_environment` hands out a copy, and
 * `emit_event` takes only the callback from it. Until an environment with an `emit` callback is
 * installed, events are logged and dropped.
 */
#include "cloud/auth/auth_requests.h"

#include <mutex>

#include "cloud/auth/auth_session.h"
#include "json/writer.h"
#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {
std::mutex g_env_mutex;
AuthEnvironment g_env;
}  // namespace

Result<HttpOutcome> auth_post(const CloudClient& client, std::string_view path, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = client.project_url + std::string(path);
  add_apikey_header(r, client.publishable_key);
  set_json_body(r, std::move(body));
  return client.http.send(r);
}

std::string json_string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  json::Writer w;
  w.begin_object();
  for (const auto& [k, v] : members) {
    w.key(k);
    w.string(v);
  }
  w.end_object();
  return w.take();
}

void set_auth_environment(AuthEnvironment environment) {
  std::lock_guard lock(g_env_mutex);
  g_env = std::move(environment);
}

AuthEnvironment auth_environment() {
  std::lock_guard lock(g_env_mutex);
  return g_env;
}

void emit_event(std::string_view name, std::string payload_json) {
  std::function<void(std::string_view, std::string)> emit;
  {
    // Only the copy is made under the lock; the callback runs after release, so one that calls
    // back into `auth_environment` cannot deadlock on this non-recursive mutex.
    std::lock_guard lock(g_env_mutex);
    emit = g_env.emit;
  }
  if (!emit) {
    log::warn(kAuthLog, "Failed to emit {} event: {}", name, "no application to emit to");
    return;
  }
  emit(name, std::move(payload_json));
}

void emit_auth_token_changed(bool signed_in) {
  emit_event("auth-token-changed", signed_in ? R"({"signed_in":true})" : R"({"signed_in":false})");
}

}  // namespace quenza::cloud::auth

#include <boost/url/parse.hpp>

namespace quenza::cloud::auth {

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative `char` would make `c >> 4` a negative index into `hex`.
  // Byte 0xC3 gives indexes 12 and 3, hence `%C3`.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<std::string> with_query_pairs(std::string_view base,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  auto parsed = boost::urls::parse_absolute_uri(base);
  if (!parsed) return fail(format("Invalid Supabase URL: {}", parsed.error().message()));
  std::string out(base);
  // A base that already has a query continues it with `&`: one ending in `?a=1`, given the pair
  // `b` and `x y`, ends in `?a=1&b=x+y`.
  bool first = !parsed->has_query();
  for (const auto& [k, v] : pairs) {
    out += first ? '?' : '&';
    first = false;
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

}  // namespace quenza::cloud::auth
