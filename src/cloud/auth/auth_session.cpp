#include "cloud/auth/auth_session.h"

#include <cstdio>
#include <ctime>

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
        if (m.value.kind != Kind::Int) return r.fail("invalid type for field `expires_in`, expected i64");
        out.expires_in = m.value.i;
        break;
      case 3: good = r.string(m.value, out.token_type, keys[k]); break;
      case 4: good = read_user(m.value, out.user, r); break;
    }
    if (!good) return false;
  }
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

std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t nanos = ns_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (nanos != 0) {
    char frac[16];
    if (nanos % 1'000'000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
    else
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    out += frac;
  }
  out += "+00:00";
  return out;
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
      !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(11, 2, hour) ||
      s[13] != ':' || !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  static constexpr int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > mdays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    int scale = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++scale;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    for (; scale < 9; ++scale) nanos *= 10;
  }
  if (i >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(i + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset_minutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // Days from civil (Howard Hinnant's algorithm).
  int y = year - (month <= 2);
  int era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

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
  s.user_email = r.user.email ? *r.user.email : std::string(fallback_email);
  s.expires_at = format_rfc3339_utc(system_clock::now() + seconds(r.expires_in));
  return s;
}

std::string describe_token_shape(std::string_view token) {
  std::size_t dots = 0;
  for (char c : token)
    if (c == '.') ++dots;
  return format("len={}, parts={}", token.size(), dots + 1);
}

std::string session_frontend_json(const AuthSession& session) {
  json::Writer w;
  w.begin_object();
  w.key("userId");
  w.string(session.user_id);
  w.key("expiresAt");
  w.string(session.expires_at);
  w.key("email");
  w.string(session.user_email);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::auth
