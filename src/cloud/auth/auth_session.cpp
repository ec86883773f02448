/*
 * Turns the authentication server's JSON answers into typed values, builds an `AuthSession` from
 * them, and writes the token-free JSON that the page receives. The parse functions hand the
 * document root to `read_response` or `read_user`, which share a `FieldReader` for type checks and
 * the error text. A token answer then goes through `session_from_token_response`, which replaces
 * its relative lifetime with an absolute expiry. Nothing here keeps state between calls.
 */
#include "cloud/auth/auth_session.h"

#include <cstdio>
#include <ctime>

#include "core/rfc3339.h"
#include "json/parse.h"
#include "json/writer.h"
#include "logging/format.h"

namespace quenza::cloud::auth {
namespace {

using json::Kind;
using json::Node;

// Walks an object's members once: each known key at most once, unknown keys
// skipped, then the first missing required key fails.
struct FieldReader {
  // Holds the first failure only, so the text the caller gets names the original cause. `fail`
  // returns false so that a reader can record the message and give up in one statement.
  std::string error;

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool string(const Node& n, std::string& out, std::string_view key) {
    if (n.kind != Kind::String) return fail(format("invalid type for field `{}`, expected a string", key));
    out.assign(n.str, n.size);
    return true;
  }
  // An explicit null succeeds and leaves the slot empty, just as an absent key does, so callers
  // cannot tell the two apart.
  bool optional_string(const Node& n, std::optional<std::string>& out, std::string_view key) {
    if (n.kind == Kind::Null) {
      out.reset();
      return true;
    }
    std::string s;
    if (!string(n, s, key)) return false;
    out = std::move(s);
    return true;
  }
};

bool read_user(const Node& n, SupabaseUser& user, FieldReader& r) {
  if (n.kind != Kind::Object) return r.fail("invalid type, expected struct SupabaseUser");
  // `seen` and `keys` share their indexes, and so do the branches that pick the target below; a
  // new key must be added to all of them in the same position.
  bool seen[4] = {};
  static constexpr std::string_view keys[4] = {"id", "email", "created_at", "updated_at"};
  for (const auto& m : n.object()) {
    int k = -1;
    for (int i = 0; i < 4; ++i)
      if (m.key == keys[i]) k = i;
    if (k < 0) continue;
    if (seen[k]) return r.fail(format("duplicate field `{}`", keys[k]));
    seen[k] = true;
    bool good = k == 0   ? r.string(m.value, user.id, keys[k])
                : k == 1 ? r.optional_string(m.value, user.email, keys[k])
                : k == 2 ? r.string(m.value, user.created_at, keys[k])
                         : r.optional_string(m.value, user.updated_at, keys[k]);
    if (!good) return false;
  }
  if (!seen[0]) return r.fail("missing field `id`");
  if (!seen[2]) return r.fail("missing field `created_at`");
  return true;
}

bool read_response(const Node& n, SupabaseAuthResponse& out, FieldReader& r) {
  if (n.kind != Kind::Object) return r.fail("invalid type, expected struct SupabaseAuthResponse");
  static constexpr std::string_view keys[5] = {"access_token", "refresh_token", "expires_in", "token_type",
                                               "user"};
  bool seen[5] = {};
  for (const auto& m : n.object()) {
    int k = -1;
    for (int i = 0; i < 5; ++i)
      if (m.key == keys[i]) k = i;
    if (k < 0) continue;
    if (seen[k]) return r.fail(format("duplicate field `{}`", keys[k]));
    seen[k] = true;
    bool good = true;
    switch (k) {
      case 0: good = r.string(m.value, out.access_token, keys[k]); break;
      case 1: good = r.string(m.value, out.refresh_token, keys[k]); break;
      case 2:
        // Takes only an integer node, so a quoted "3600" fails as well.
        if (m.value.kind != Kind::Int) return r.fail("invalid type for field `expires_in`, expected i64");
        out.expires_in = m.value.i;
        break;
      case 3: good = r.string(m.value, out.token_type, keys[k]); break;
      // The nested user reports through the same reader, so its message comes out unchanged: a
      // user without an id fails as "missing field `id`", with no mention of `user`.
      case 4: good = read_user(m.value, out.user, r); break;
    }
    if (!good) return false;
  }
  // Runs after the whole object has been read, so a wrong type or a duplicate is reported before a
  // missing key. With several missing, the order of `keys` decides: an empty object names
  // `access_token`.
  for (int i = 0; i < 5; ++i)
    if (!seen[i]) return r.fail(format("missing field `{}`", keys[i]));
  return true;
}

}  // namespace

Result<SupabaseAuthResponse> parse_auth_response(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(doc.message());
  SupabaseAuthResponse out;
  FieldReader r;
  if (!read_response(doc->root(), out, r)) return fail(r.error);
  return out;
}

Result<SupabaseUser> parse_supabase_user(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(doc.message());
  SupabaseUser out;
  FieldReader r;
  if (!read_user(doc->root(), out, r)) return fail(r.error);
  return out;
}


// Drops the reader's error text; callers learn only that there is no usable time.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  auto when = core::read_rfc3339_instant(s);
  if (!when) return std::nullopt;
  return *when;
}

// `token_type` must be present for the answer to parse, but it is not carried into the session.
Result<AuthSession> session_from_token_response(const SupabaseAuthResponse& r, std::string_view fallback_email) {
  using namespace std::chrono;
  // Beyond about 290 years either way the clock's nanosecond count would
  // overflow; such an answer is unreadable rather than a wrapped date.
  constexpr std::int64_t kMaxLifetime = 9'000'000'000LL;
  if (r.expires_in > kMaxLifetime || r.expires_in < -kMaxLifetime)
    return fail(format("expires_in {} is out of range", r.expires_in));
  AuthSession s;
  s.access_token = r.access_token;
  s.refresh_token = r.refresh_token;
  s.user_id = r.user.id;
  // The fallback applies only when the email is null or absent; an empty string from the server
  // counts as an email and is kept.
  s.user_email = r.user.email ? *r.user.email : std::string(fallback_email);
  // The lifetime counts from the local clock at this call, so convert an answer soon after it
  // arrives. A negative lifetime gives an expiry in the past: -60 means one minute ago.
  s.expires_at = format_rfc3339_utc(system_clock::now() + seconds(r.expires_in));
  return s;
}

// Parts are the dots plus one: `aa.bb.cc` gives len=8, parts=3, the part count of a signed JWT,
// while an empty token still gives parts=1.
std::string describe_token_shape(std::string_view token) {
  std::size_t dots = 0;
  for (char c : token)
    if (c == '.') ++dots;
  return format("len={}, parts={}", token.size(), dots + 1);
}

namespace {

// Writes one complete object into the caller's writer, so it can serve as a whole document or as
// the value after a key, as `signed_up_json` uses it.
void write_session_frontend(json::Writer& w, const AuthSession& session) {
  w.begin_object();
  w.key("userId");
  w.string(session.user_id);
  w.key("expiresAt");
  w.string(session.expires_at);
  w.key("email");
  w.string(session.user_email);
  w.end_object();
}

}  // namespace

std::string session_frontend_json(const AuthSession& session) {
  json::Writer w;
  write_session_frontend(w, session);
  return w.take();
}

std::string signed_up_json(const AuthSession& session) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("signedIn");
  w.key("session");
  write_session_frontend(w, session);
  w.end_object();
  return w.take();
}

// There is no session yet at this point, so the email stands beside `status` instead of inside a
// `session` object.
std::string confirmation_required_json(std::string_view email) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("confirmationRequired");
  w.key("email");
  w.string(email);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::auth
