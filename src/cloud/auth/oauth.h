// Google sign-in through the browser: PKCE (RFC 7636, S256) and a one-shot
// HTTP/1.1 listener on 127.0.0.1 that receives the browser's callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::auth {

inline constexpr std::string_view kOAuthLog = "app_lib::cloud::oauth";

// URL-safe Base64 without padding of `bytes` random bytes from the kernel's
// generator, or "Failed to generate secure random bytes".
Result<std::string> random_url_safe_token(std::size_t bytes);
std::string base64url(std::string_view bytes);
// base64url(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);

struct CallbackCode {
  std::string code;
};
struct CallbackProviderError {
  std::string error;
  std::string error_code;
};
using CallbackOutcome = std::variant<CallbackCode, CallbackProviderError>;

// The text itself when it is 1 to 64 of [A-Za-z0-9_], else "unknown".
std::string sanitize_provider_code(const std::optional<std::string>& text);
// The decoded value of the first `name` pair of a raw query, if any.
std::optional<std::string> query_param(std::string_view raw_query, std::string_view name);
// One whole response ("HTTP/1.1 ..." to the end of the body) for a status.
std::string callback_response(int status);

// The loopback listener. Bound on construction; serve() answers connections
// on a thread of its own until the first usable callback, which goes to
// `on_outcome` (once). Destroying it closes the listener and cuts every
// connection still open.
class OAuthCallbackServer {
 public:
  static Result<std::unique_ptr<OAuthCallbackServer>> bind_loopback();
  ~OAuthCallbackServer();
  std::uint16_t port() const;
  void serve(std::string expected_state, std::function<void(CallbackOutcome)> on_outcome);

  struct Impl;

 private:
  explicit OAuthCallbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds kOAuthCallbackWait{300};

// What the flow waits with for the browser's callback: the runtime's timer
// in the program, a clock of a test's own (told the limit, deciding when it
// has passed) in tests.
class CallbackClock {
 public:
  virtual ~CallbackClock() = default;
  // True when `arrived` was woken (callback or cancel) before `limit` passed.
  virtual runtime::Task<bool> wait(runtime::Wakeup arrived, std::chrono::seconds limit) = 0;
};
// nullptr: the runtime's timer again.
void set_callback_clock_for_tests(std::shared_ptr<CallbackClock> clock);

// The sign-in flow (blocking waits happen on the runtime, not a thread).
runtime::Task<Result<std::string>> sign_in_with_oauth(std::string provider, std::optional<std::string> expected_user_id);
void cancel_oauth_sign_in();

}  // namespace quenza::cloud::auth
