/*
 * Supplies access tokens from the keyring and renews them through one refresh at a time. A caller
 * with a due or malformed token passes through refresh_access_token to refresh_session, which
 * takes the mutex, reuses an earlier result where it can, and otherwise sends one request and
 * stores the new credentials. The shared state remembers the latest session, the refresh tokens
 * already spent and the last failure, so overlapping callers can share an outcome. Sign-out has to
 * reset that state, because a remembered session is handed out whichever token the caller brings.
 */
#include "cloud/auth/token_refresh.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "json/parse.h"
#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {

constexpr std::string_view kRefreshLog = "app_lib::cloud::token_refresh";
constexpr std::size_t kMaxSpentTokens = 4;

// The latest session obtained and the tokens that led to it. stale_stored_token is set while the
// keyring has failed to take a newer session, and names the refresh token it is presumed to still
// hold.
struct LastRefresh {
  std::deque<std::string> spent_refresh_tokens;  // oldest first
  AuthSession session;
  std::optional<std::string> stale_stored_token;
};
// Keeps the token that was sent and the attempt number, so that only callers who waited for this
// attempt with the same token get its answer.
struct RefreshFailure {
  std::string refresh_token;
  std::string message;
  std::uint64_t attempt = 0;
};
struct RefreshState {
  std::optional<LastRefresh> last_refresh;
  std::optional<RefreshFailure> last_failure;
};

// Held across the request and the keyring store: one refresh in flight.
std::mutex g_refresh_mutex;
// Read and changed only with g_refresh_mutex held.
RefreshState g_state;
// Number of finished attempts. It is atomic because refresh_session reads it before taking the
// mutex.
std::atomic<std::uint64_t> g_refresh_attempts{0};
std::atomic<std::uint64_t> g_requests_sent{0};

// Adds a token once and drops the oldest when the list is full: after A, B, C and D, adding E
// leaves B, C, D and E. A token already present keeps its place.
void remember_spent_token(LastRefresh& last, const std::string& token) {
  for (const auto& t : last.spent_refresh_tokens)
    if (t == token) return;
  if (last.spent_refresh_tokens.size() >= kMaxSpentTokens) last.spent_refresh_tokens.pop_front();
  last.spent_refresh_tokens.push_back(token);
}

bool is_known_rejection(std::string_view code) {
  static constexpr std::string_view codes[] = {
      "invalid_grant",     "refresh_token_not_found", "refresh_token_already_used", "refresh_token_revoked",
      "session_not_found", "session_expired",         "user_not_found",             "user_banned"};
  for (auto c : codes)
    if (c == code) return true;
  return false;
}

// error_code takes precedence over error, and the first of any repeated key counts. The body
// {"error":"invalid_grant"} gives "invalid_grant". If error_code is present but not a string, the
// answer is empty, with no fallback to error.
std::optional<std::string> rejection_code(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const json::Node* error_code = nullptr;
  const json::Node* error = nullptr;
  for (const auto& m : doc->root().object()) {
    if (m.key == "error_code" && !error_code) error_code = &m.value;
    if (m.key == "error" && !error) error = &m.value;
  }
  const json::Node* chosen = error_code ? error_code : error;
  if (!chosen || !chosen->is_string()) return std::nullopt;
  return std::string(chosen->string());
}

std::string describe_code(const std::optional<std::string>& code) {
  return code ? format("Some(\"{}\")", *code) : std::string("None");
}

// One request to the server and the judgement of its answer.
Result<AuthSession> request_refresh(const CloudClient& client, const std::string& token) {
  // Counted before sending, so requests that never reach the server are included.
  g_requests_sent.fetch_add(1);
  auto outcome = auth_post(client, "/auth/v1/token?grant_type=refresh_token",
                           json_string_object({{"refresh_token", token}}));
  if (!outcome) return fail(auth_request_unreachable("token refresh", outcome.message()));
  const auto& response = outcome->response;
  auto status = response.status;
  if (status >= 200 && status <= 299) {
    auto parsed = parse_auth_response(response.body);
    if (!parsed) return fail(auth_response_parse_error("token refresh", parsed.message()));
    auto session = session_from_token_response(*parsed, "");
    if (!session) return fail(auth_response_parse_error("token refresh", session.message()));
    return *session;
  }
  // Only these statuses can end in kSessionExpired, and only with a listed code. A 401 with an
  // unknown code, or a 500 with any body, gives no verdict, which callers do not treat as a
  // sign-out.
  if (status == 400 || status == 401 || status == 403) {
    auto code = rejection_code(response.body);
    if (code && is_known_rejection(*code)) {
      log::info(kClientLog, "Token refresh rejected by the server ({})", *code);
      return fail(std::string(kSessionExpired));
    }
    log::warn(kClientLog,
              "Token refresh returned {} with error code {}, which is not a known grant rejection; treating as no "
              "verdict",
              status_with_reason(status), describe_code(code));
    return fail(std::string(kNoVerdict));
  }
  log::warn(kClientLog, "Token refresh returned {}; treating as no verdict on the grant", status_with_reason(status));
  return fail(std::string(kNoVerdict));
}

}  // namespace

bool token_needs_refresh(const std::optional<std::string>& expires_at) {
  if (!expires_at) return true;
  auto when = parse_rfc3339(*expires_at);
  if (!when) return true;
  // With the 300 s margin, at exactly 12:00:00 a token expiring at 12:05:00 is due and one
  // expiring at 12:05:01 is not.
  return *when <= std::chrono::system_clock::now() + std::chrono::seconds(kRefreshMarginSeconds);
}

Result<RefreshOutcome> refresh_session(const CloudClient& client, const std::string& caller_token) {
  // Must be read before waiting for the lock. If it reads 4 and attempt 5 then fails while this
  // caller waits, 5 > 4 lets the caller share that failure. Someone arriving later reads 5 and
  // sends a new request.
  std::uint64_t seen = g_refresh_attempts.load();
  std::lock_guard lock(g_refresh_mutex);
  auto& state = g_state;
  // Callers queued behind a successful refresh leave here with its session, without sending a
  // request or storing anything.
  if (state.last_refresh && !token_needs_refresh(state.last_refresh->session.expires_at)) {
    log::info(kRefreshLog, "Reusing the session an overlapping refresh obtained");
    return RefreshOutcome{state.last_refresh->session, std::nullopt};
  }
  std::string token = caller_token;
  if (state.last_refresh) {
    const auto& last = *state.last_refresh;
    // The caller may hold a token that has already been exchanged. If A was traded for a session
    // with token B, and that session is now due, a caller still bringing A is switched to B, as A
    // is spent. An empty stale_stored_token never equals a string.
    bool spent = last.stale_stored_token == caller_token;
    for (const auto& t : last.spent_refresh_tokens) spent = spent || t == caller_token;
    if (spent) {
      log::info(kRefreshLog,
                "The stored refresh token is spent and the session that replaced it has expired; refreshing from that "
                "session instead");
      token = last.session.refresh_token;
    }
  }
  // Compares the token chosen above, not the caller's, because failures are recorded under the
  // token that was sent.
  if (state.last_failure && state.last_failure->attempt > seen && state.last_failure->refresh_token == token) {
    log::info(kRefreshLog, "Answering from the failure of the attempt this caller waited for");
    return fail(state.last_failure->message);
  }
  std::uint64_t attempt = g_refresh_attempts.load() + 1;
  auto result = request_refresh(client, token);
  std::optional<std::string> store_error;
  if (result) {
    // A failed store does not undo the refresh: the old token is already spent, so the new session
    // is kept in memory and returned along with the store error.
    auto stored = store_credentials_blocking(*result);
    if (!stored) store_error = stored.message();
  }
  // Published only after the request and the store. If the count rose at the start, callers
  // arriving during the attempt would read the new number, miss the comparison above and repeat a
  // failed request.
  g_refresh_attempts.store(attempt);
  if (!result) {
    state.last_failure = RefreshFailure{token, result.message(), attempt};
    return fail(result.message());
  }
  state.last_failure.reset();
  if (!state.last_refresh) {
    LastRefresh last;
    last.spent_refresh_tokens.push_back(token);
    last.session = *result;
    if (store_error) last.stale_stored_token = token;
    state.last_refresh = std::move(last);
  } else {
    auto& last = *state.last_refresh;
    // Suppose the keyring holds A. A to B fails to store: stale is A, spent is [A]. B to C fails
    // too: stale stays A, since the keyring never moved on, and spent is [A, B]. C to D is stored:
    // stale is cleared and spent is [A, B, C]. The separate field keeps A recognisable even if the
    // capped list drops it.
    if (!store_error) {
      if (last.stale_stored_token) remember_spent_token(last, *last.stale_stored_token);
      last.stale_stored_token.reset();
    } else if (!last.stale_stored_token) {
      last.stale_stored_token = token;
    }
    remember_spent_token(last, token);
    last.session = *result;
  }
  return RefreshOutcome{*result, store_error};
}

// Waits for a refresh in flight, then forgets the session, the spent tokens and the last failure
// together.
void reset_refresh_state() {
  std::lock_guard lock(g_refresh_mutex);
  g_state = RefreshState{};
}

Result<std::string> refresh_access_token(const std::string& refresh_token) {
  auto client = TRY(cloud_client_from_env());
  auto outcome = TRY(refresh_session(client, refresh_token));
  // A session that could not be stored is reported as an error, and the token event is sent only
  // after a clean store.
  if (outcome.store_error) return fail(*outcome.store_error);
  emit_auth_token_changed(true);
  return outcome.session.access_token;
}

Result<std::string> get_valid_access_token_blocking() {
  auto creds = TRY(read_credentials_blocking());
  if (creds.refresh_token && creds.access_token) {
    bool due = token_needs_refresh(creds.expires_at);
    const std::string& access = *creds.access_token;
    std::size_t dots = 0;
    // A JWT has three parts joined by two dots, so "a.b.c" passes and "abc" forces a refresh even
    // when it is not due. Only the shape is checked, not the signature.
    for (char c : access) dots += c == '.';
    if (!due && dots == 2) return access;
    if (!due)
      log::warn(kAuthLog, "Stored access_token is not a valid JWT ({}), forcing token refresh",
                describe_token_shape(access));
  }
  // Reached with an access token that is missing, due or malformed, or with no refresh token at
  // all. Without a refresh token the answer is NOT_AUTHENTICATED, even if an access token is
  // stored.
  if (!creds.refresh_token) return Error::coded("NOT_AUTHENTICATED", std::string(kNotAuthenticated));
  return refresh_access_token(*creds.refresh_token);
}

runtime::Task<Result<std::string>> get_valid_access_token() {
  co_return co_await runtime::run_blocking([] { return get_valid_access_token_blocking(); });
}

std::uint64_t refresh_requests_sent() { return g_requests_sent.load(); }

}  // namespace quenza::cloud::auth
