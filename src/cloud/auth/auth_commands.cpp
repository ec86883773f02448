/*
 * Puts the account operations into the command table and wires the auth code to the running
 * application. Each handler passes its arguments to the matching auth function, returns a failure
 * unchanged, and otherwise answers with JSON text or null. install_auth supplies what those
 * functions need from outside: event emission, the data folder, a browser opener, the keyring's
 * folder and the token sources for cloud requests and realtime frames.
 */
#include "cloud/auth/auth_commands.h"

#include <filesystem>

#include <gio/gio.h>

#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "cloud/auth/oauth.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "cloud/client/account_requests.h"
#include "cloud/realtime_socket/realtime_socket_commands.h"
#include "lib/handlers.h"
#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// Serves both sign_in and sign_up. A field added here must also be listed in BOOST_DESCRIBE_STRUCT
// below, or reflection will not see it.
struct SignInArgs {
  std::string email;
  std::string password;
};
BOOST_DESCRIBE_STRUCT(SignInArgs, (), (email, password))

struct ResetPasswordArgs {
  std::string email;
};
BOOST_DESCRIBE_STRUCT(ResetPasswordArgs, (), (email))

struct SignInWithOAuthArgs {
  std::string provider;
  // Stays empty when the caller names no expected user, and is passed on as it is.
  std::optional<std::string> expectedUserId;
};
BOOST_DESCRIBE_STRUCT(SignInWithOAuthArgs, (), (provider, expectedUserId))

Task<Result<Answer>> sign_in_command(CommandContext& c, SignInArgs a) {
  // The arguments arrive by value, so they live in the coroutine's own frame and do not depend on
  // the caller's storage after a suspension.
  std::string email = std::move(a.email);
  std::string password = std::move(a.password);
  auto json_result = co_await sign_in(std::move(email), std::move(password));
  if (!json_result) co_return std::move(json_result).error();
  auto json = std::move(*json_result);
  co_return Answer::json_text(std::move(json));
}

Task<Result<Answer>> sign_up_command(CommandContext& c, SignInArgs a) {
  std::string email = std::move(a.email);
  std::string password = std::move(a.password);
  auto json_result = co_await sign_up(std::move(email), std::move(password));
  if (!json_result) co_return std::move(json_result).error();
  auto json = std::move(*json_result);
  co_return Answer::json_text(std::move(json));
}

Task<Result<Answer>> reset_password_command(CommandContext& c, ResetPasswordArgs a) {
  std::string email = std::move(a.email);
  auto awaited_12 = co_await reset_password(std::move(email));
  if (!awaited_12) co_return std::move(awaited_12).error();
  co_return Answer::null();
}

Task<Result<Answer>> get_auth_status_command(CommandContext&) {
  // The session is obtained through get_valid_session and only then turned into the status JSON,
  // so a failure there becomes the command's error and not a status.
  auto status_result = co_await get_valid_session();
  if (!status_result) co_return std::move(status_result).error();
  auto status = std::move(*status_result);
  co_return Answer::json_text(auth_status_json(status));
}

Task<Result<Answer>> sign_out_command(CommandContext&) {
  auto awaited_13 = co_await sign_out();
  if (!awaited_13) co_return std::move(awaited_13).error();
  co_return Answer::null();
}

Task<Result<Answer>> sign_in_with_oauth_command(CommandContext& c, SignInWithOAuthArgs a) {
  std::string provider = std::move(a.provider);
  std::optional<std::string> expected = std::move(a.expectedUserId);
  auto json_result = co_await sign_in_with_oauth(std::move(provider), std::move(expected));
  if (!json_result) co_return std::move(json_result).error();
  auto json = std::move(*json_result);
  co_return Answer::json_text(std::move(json));
}

// A plain function, not a coroutine: it has nothing to await, so it is registered with in_call
// while the other commands are tasks.
Result<Answer> cancel_oauth_command(CommandContext&) {
  cancel_oauth_sign_in();
  return Answer::null();
}

Result<void> open_in_browser(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return ok();
  // The message is copied before the GError is freed, since its text belongs to that object. The
  // fixed text covers a failure that sets no error.
  std::string text = error && error->message ? error->message : "no application opens web addresses";
  if (error) g_error_free(error);
  return fail(text);
}

}  // namespace

void register_auth_commands(lib::HandlerRegistry& r) {
  r.task<SignInArgs>("sign_in", sign_in_command);
  r.task<SignInArgs>("sign_up", sign_up_command);
  r.task<ResetPasswordArgs>("reset_password", reset_password_command);
  r.task("get_auth_status", get_auth_status_command);
  r.task("sign_out", sign_out_command);
  r.task<SignInWithOAuthArgs>("sign_in_with_oauth", sign_in_with_oauth_command);
  r.in_call("cancel_oauth_sign_in", cancel_oauth_command);
}

void install_auth(shell::AppHandle& app) {
  // The callbacks below are stored beyond this call, so they hold the app weakly and do not keep
  // it alive. Once it is gone, emit does nothing and app_data_dir returns an error.
  std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
  AuthEnvironment env;
  env.emit = [weak](std::string_view name, std::string payload) {
    if (auto a = weak.lock()) a->emit(name, std::move(payload));
  };
  env.app_data_dir = [weak]() -> Result<std::filesystem::path> {
    auto a = weak.lock();
    if (!a) return fail("no application");
    return a->app_data_dir();
  };
  env.open_url = open_in_browser;
  // The keyring keeps one session per data folder: an app started on
  // another folder (another XDG_DATA_HOME) has an account of its own.
  if (auto dir = app.app_data_dir(); dir) {
    std::error_code ec;
    // Resolving links and dots gives one folder one spelling: /data/x/../app and /data/app both
    // become /data/app, and so name the same session. If resolving fails, the path is used as
    // given.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(*dir, ec);
    set_keyring_data_folder((ec ? *dir : canonical).string());
  } else {
    log::error(kAuthLog, "The data folder is unknown, so the session is kept as older versions kept it: {}",
                      dir.message());
  }
  set_auth_environment(std::move(env));
  // This source returns its result directly, so it uses the blocking call; the realtime provider
  // below is a coroutine and awaits the token instead.
  set_access_token_source([] { return get_valid_access_token_blocking(); });
  // Realtime frames carry the same token; signed out, the publishable key.
  realtime::set_realtime_token_provider([]() -> runtime::Task<realtime::TokenOutcome> {
    auto token = co_await get_valid_access_token();
    if (token.ok()) co_return realtime::TokenOutcome{std::move(*token)};
    // Being signed out is recognised by comparing the error text with kNotAuthenticated, so that
    // text must reach this point unchanged. With any prefix added it would be reported as a
    // failure, not as NoToken.
    if (token.message() == kNotAuthenticated) co_return realtime::TokenOutcome{realtime::NoToken{}};
    co_return realtime::TokenOutcome{std::move(token).error()};
  });
}

}  // namespace quenza::cloud::auth
