/*
 * Reports who is signed in, judging from the stored credentials and contacting the server only
 * when the access token is due for refresh. Incomplete credentials end in the signed-out state,
 * and a token that is not due is answered at once. Otherwise refresh_session runs on the blocking
 * pool and its result picks one of three ends: a renewed session, a sign-out on refusal, or the
 * old session marked as needing refresh. Each path that signs out runs the board clean-up before
 * it clears the current user id.
 */
#include "cloud/auth/keyring.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "cloud/auth/auth_requests.h"
#include "json/writer.h"
#include "logging/log.h"
#include "data_roots/user_context.h"

namespace quenza::cloud::auth {

std::string auth_status_json(const AuthStatus& s) {
  json::Writer w;
  w.begin_object();
  w.key("isAuthenticated");
  w.boolean(s.is_authenticated);
  if (s.user_id) {
    w.key("userId");
    w.string(*s.user_id);
  }
  if (s.email) {
    w.key("email");
    w.string(*s.email);
  }
  w.key("needsRefresh");
  w.boolean(s.needs_refresh);
  w.end_object();
  return w.take();
}

runtime::Task<Result<AuthStatus>> get_valid_session() {
  // A keyring that cannot be read is an error and changes nothing; only
  // entries that are missing mean nobody is signed in.
  auto creds_result = co_await read_credentials_with_timeout();
  if (!creds_result) co_return std::move(creds_result).error();
  auto creds = std::move(*creds_result);
  if (!creds.refresh_token || !creds.user_id) {
    // The clean-up finds its user through current_user_id and returns early without one, so it
    // must finish before the id is cleared.
    co_await runtime::run_blocking([] { local_sign_out_cleanup(); });
    (void)data_roots::set_current_user_id(std::nullopt);
    co_return AuthStatus{};
  }
  // Restored before the expiry check, so the user's context is also in place if the refresh below
  // fails. A failure here is logged and does not change the reported status.
  if (auto set = data_roots::set_current_user_id(*creds.user_id); !set)
    log::warn(kAuthLog, "Failed to restore user context: {}", set.message());
  if (!token_needs_refresh(creds.expires_at))
    co_return AuthStatus{true, creds.user_id, creds.user_email, false};

  auto client = CO_TRY(cloud_client_from_env());
  std::string token = *creds.refresh_token;
  // The lambda borrows client and token from the coroutine frame, which keeps them alive while the
  // blocking work is awaited.
  auto work = [&] { return refresh_session(client, token); };
  auto refreshed = co_await runtime::run_blocking(work);
  if (refreshed) {
    // The server renewed the session but the keyring did not take it. The caller gets an error,
    // and neither a sign-out nor a token event follows.
    if (refreshed->store_error) co_return fail(*refreshed->store_error);
    const AuthSession& s = refreshed->session;
    log::info(kAuthLog, "Refreshed auth token for user {}", s.user_id);
    if (auto set = data_roots::set_current_user_id(s.user_id); !set)
      log::warn(kAuthLog, "Failed to set user context after refresh: {}", set.message());
    emit_auth_token_changed(true);
    co_return AuthStatus{true, s.user_id, s.user_email, false};
  }
  // The verdict travels as message text, so this must compare with the same constant that
  // request_refresh returns. The refresh state is dropped first, so its remembered session cannot
  // be reused; if clearing the keyring then fails, the boards and the user context stay as they
  // are.
  if (refreshed.message() == kSessionExpired) {
    log::warn(kAuthLog, "Token refresh rejected by the server; signing out: {}", refreshed.message());
    reset_refresh_state();
    auto awaited_3 = co_await clear_credentials_with_timeout();
    if (!awaited_3) co_return std::move(awaited_3).error();
    co_await runtime::run_blocking([] { local_sign_out_cleanup(); });
    (void)data_roots::set_current_user_id(std::nullopt);
    emit_auth_token_changed(false);
    co_return AuthStatus{};
  }
  log::warn(kAuthLog,
            "Token refresh failed without a verdict from the server ({}); keeping the session and retrying on the next "
            "cloud request",
            refreshed.message());
  co_return AuthStatus{true, creds.user_id, creds.user_email, true};
}

}  // namespace quenza::cloud::auth
