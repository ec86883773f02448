// Password sign-in, sign-up and reset, and the last step of every sign-in.
#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "cloud/client/cloud_config.h"
#include "logging/log.h"
#include "model/email.h"
#include "data_roots/user_context.h"

namespace quenza::cloud::auth {
namespace {

// Each operation checks its input locally, posts to the auth service through run_blocking, and
// turns the status and body into a result or a message for the user. sign_in, and sign_up when the
// reply holds a session, end in finish_sign_in, which the browser sign-in also uses. That step
// stores the credentials, sets the current user and then announces the change, in this order.
// reset_password changes no local state.
constexpr std::size_t kMinPassword = 12;
constexpr std::size_t kMaxPassword = 128;

// Counts code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is C3 A9: C3
// is counted and A9 is not, giving 1.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Trailing slashes are dropped because `path` brings its own: a base ending in "/app/" with
// "/signin" gives "/app/signin".
std::string redirect_address(std::string_view path) {
  std::string base = frontend_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

}  // namespace

// Returns the message for the first rule broken, or nullopt when the password passes.
std::optional<std::string> check_new_password(std::string_view p) {
  std::size_t len = utf8_length(p);
  // Length is in characters, not bytes: "Abcdefghij1é" is 13 bytes but 12 characters, so it just
  // passes.
  if (len < kMinPassword) return format("Password must be at least {} characters", kMinPassword);
  if (len > kMaxPassword) return format("Password exceeds maximum length of {} characters", kMaxPassword);
  if (p.find('\0') != std::string_view::npos) return std::string("Password contains invalid characters");
  bool upper = false, lower = false, digit = false;
  for (char c : p) {
    // Only ASCII letters and digits count towards these rules; "É" does not serve as the uppercase
    // letter.
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
    digit = digit || (c >= '0' && c <= '9');
  }
  if (!upper) return std::string("Password must contain at least one uppercase letter");
  if (!lower) return std::string("Password must contain at least one lowercase letter");
  if (!digit) return std::string("Password must contain at least one number");
  return std::nullopt;
}

// The order matters: each step runs only if the one before it succeeded. If storing fails, the
// current user stays as it was and no change is announced.
runtime::Task<Result<void>> finish_sign_in(AuthSession session) {
  reset_refresh_state();
  auto awaited_5 = co_await store_credentials_with_timeout(session);
  if (!awaited_5) co_return std::move(awaited_5).error();
  if (auto set = data_roots::set_current_user_id(session.user_id); !set)
    co_return fail(format("Failed to set user context: {}", set.message()));
  // Comes last, so whoever reacts to it finds the credentials stored and the user set.
  emit_auth_token_changed(true);
  co_return ok();
}

// The rules for new passwords are not applied here; whether an existing password is right is for
// the server to say.
runtime::Task<Result<std::string>> sign_in(std::string email, std::string password) {
  CO_TRY(model::validate_email(email));
  auto client = CO_TRY(cloud_client_from_env());
  log::debug(kAuthLog, "sign_in: calling Supabase...");
  // Captures by reference, which holds because this coroutine, and with it the variables, waits
  // until the work is done.
  auto work = [&] {
    return auth_post(client, "/auth/v1/token?grant_type=password",
                     json_string_object({{"email", email}, {"password", password}}));
  };
  auto outcome = co_await runtime::run_blocking(work);
  if (!outcome) co_return fail(auth_request_unreachable("sign-in", outcome.message()));
  auto status = outcome->response.status;
  // Any status outside 2xx gives the same message, whether the password was wrong or the server
  // refused for another reason.
  if (status < 200 || status > 299) {
    log::warn(kClientLog, "Auth failed for user attempt");
    co_return fail("Invalid email or password");
  }
  auto parsed = parse_auth_response(outcome->response.body);
  if (!parsed) co_return fail(auth_response_parse_error("sign-in", parsed.message()));
  auto session = session_from_token_response(*parsed, email);
  if (!session) co_return fail(auth_response_parse_error("sign-in", session.message()));
  log::debug(kAuthLog, "sign_in: Supabase returned successfully, storing credentials...");
  auto awaited_6 = co_await finish_sign_in(*session);
  if (!awaited_6) co_return std::move(awaited_6).error();
  log::info(kAuthLog, "User signed in: {}", session->user_id);
  co_return session_frontend_json(*session);
}

// A 2xx reply has two forms: a session, which signs the user in at once, or only a user, which
// means the address must be confirmed first.
runtime::Task<Result<std::string>> sign_up(std::string email, std::string password) {
  CO_TRY(model::validate_email(email));
  if (auto bad = check_new_password(password)) co_return fail(*bad);
  std::string redirect = redirect_address("/signin");
  auto client = CO_TRY(cloud_client_from_env());
  log::debug(kAuthLog, "sign_up: calling Supabase...");
  std::string url = CO_TRY(with_query_pairs(client.project_url + "/auth/v1/signup", {{"redirect_to", redirect}}));
  auto work = [&] {
    // auth_post takes a path, so the project address is cut off again. This relies on
    // with_query_pairs leaving the start of the address unchanged; what remains begins with
    // "/auth/v1/signup?".
    return auth_post(client, url.substr(client.project_url.size()),
                     json_string_object({{"email", email}, {"password", password}}));
  };
  auto outcome = co_await runtime::run_blocking(work);
  if (!outcome) co_return fail(auth_request_unreachable("sign-up", outcome.message()));
  auto status = outcome->response.status;
  if (status < 200 || status > 299) {
    // 422 and 429 get messages of their own because the user can act on them; other failures share
    // a general one.
    if (status == 422) {
      log::warn(kClientLog, "Signup failed: user may already exist");
      co_return fail("An account with this email already exists");
    }
    if (status == 429) {
      log::warn(kClientLog, "Signup rate limited");
      co_return fail("Too many signup attempts. Please try again later.");
    }
    log::warn(kClientLog, "Signup failed with status: {}", status_with_reason(status));
    co_return fail("Failed to create account. Please try again.");
  }
  const std::string& body = outcome->response.body;
  // The session form is tried first. A body that parses as one but yields no usable session is an
  // error and does not fall through to the confirmation case.
  if (auto parsed = parse_auth_response(body)) {
    auto session = session_from_token_response(*parsed, email);
    if (!session) co_return fail(auth_response_parse_error("sign-up", session.message()));
    log::debug(kAuthLog, "sign_up: Supabase returned a session, storing credentials...");
    auto awaited_7 = co_await finish_sign_in(*session);
    if (!awaited_7) co_return std::move(awaited_7).error();
    log::info(kAuthLog, "User signed up: {}", session->user_id);
    co_return signed_up_json(*session);
  }
  auto user = parse_supabase_user(body);
  if (!user)
    co_return fail(
        auth_response_parse_error("sign-up", "data did not match any variant of untagged enum SupabaseSignUpResponse"));
  log::info(kAuthLog, "Sign-up pending email confirmation");
  // Nothing has been stored at this point. The address in the reply is preferred, and the one
  // typed in is used when the reply has none.
  co_return confirmation_required_json(user->email ? *user->email : email);
}

// Success means only that the service accepted the request. The link in the message leads to the
// frontend's reset page through `redirect_to`.
runtime::Task<Result<void>> reset_password(std::string email) {
  CO_TRY(model::validate_email(email));
  std::string redirect = redirect_address("/auth/reset");
  auto client = CO_TRY(cloud_client_from_env());
  std::string url = CO_TRY(with_query_pairs(client.project_url + "/auth/v1/recover", {{"redirect_to", redirect}}));
  // As in sign_up, the project address is removed so that only the path and query are passed on.
  auto work = [&] { return auth_post(client, url.substr(client.project_url.size()), json_string_object({{"email", email}})); };
  auto outcome = co_await runtime::run_blocking(work);
  if (!outcome) co_return fail(auth_request_unreachable("password reset", outcome.message()));
  auto status = outcome->response.status;
  if (status >= 200 && status <= 299) {
    log::info(kAuthLog, "Password reset email requested");
    co_return ok();
  }
  log::warn(kClientLog, "Password recovery failed with status: {}", status_with_reason(status));
  co_return fail("Could not send the password reset email. Please try again.");
}

}  // namespace quenza::cloud::auth
