// Signing in, out and checking who is signed in.
#pragma once

#include <optional>
#include <string>

#include "cloud/auth/auth_session.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::auth {

struct AuthStatus {
  bool is_authenticated = false;
  std::optional<std::string> user_id;
  std::optional<std::string> email;
  bool needs_refresh = false;
};
// {"isAuthenticated":..,"userId"?:..,"email"?:..,"needsRefresh":..}
std::string auth_status_json(const AuthStatus& status);

// Restores the user context from the keyring and checks the session; a
// server refusal signs out, no verdict keeps the session.
runtime::Task<Result<AuthStatus>> get_valid_session();

// Stores the session, switches the data root to its user and tells the page.
runtime::Task<Result<void>> finish_sign_in(AuthSession session);

runtime::Task<Result<std::string>> sign_in(std::string email, std::string password);
// {"status":"signedIn","session":{..}} or {"status":"confirmationRequired","email":..}
runtime::Task<Result<std::string>> sign_up(std::string email, std::string password);
runtime::Task<Result<void>> reset_password(std::string email);
runtime::Task<Result<void>> sign_out();

// The first password rule broken, if any.
std::optional<std::string> check_new_password(std::string_view password);

// Moves the user's own boards to local/ and purges other accounts' boards
// from the user's folder. One at a time; reports its failures in the log.
void local_sign_out_cleanup();

}  // namespace quenza::cloud::auth
