// The Google sign-in: a loopback listener, the browser on the authorize
// address, the code exchanged with the PKCE verifier, then the same finish
// as a password sign-in. One flow waits at a time; a newer one, or the
// cancel command, ends the one waiting.
#include <atomic>
#include <mutex>

#include "cloud/auth/auth_requests.h"
#include "cloud/auth/oauth.h"
#include "cloud/auth/session.h"
#include "cloud/client/cloud_client.h"
#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {

// Drives one sign-in as a coroutine: it binds the listener, builds the authorize address, takes
// over the single pending slot, opens the browser and waits. The listener's callback, the code
// exchange and a cancel all report through a shared FlowSignal, storing their result under its
// mutex and then waking the flow. The flow checks for cancellation after each of these waits and
// once more before anything is stored. sign_in_with_oauth wraps this, frees the slot and logs the
// result.
std::mutex g_clock_mutex;
std::shared_ptr<CallbackClock> g_clock;  // none: the runtime's timer

runtime::Task<bool> wait_for_callback(runtime::Wakeup arrived, std::chrono::seconds limit) {
  std::shared_ptr<CallbackClock> clock;
  {
    // The lock covers only the copy and is never held across an await. The copy also keeps the
    // clock alive if another one is set meanwhile.
    std::lock_guard lock(g_clock_mutex);
    clock = g_clock;
  }
  if (clock) co_return co_await clock->wait(arrived, limit);
  co_return co_await runtime::detail::run_with_timeout(arrived.wait(), limit);
}
constexpr std::string_view kCancelled = "OAUTH_CANCELLED: sign-in was cancelled";

// What a flow waits on: cancel, the callback, the code exchange's answer.
struct FlowSignal {
  // Guards all the fields below, which are reached from the flow, the listener's thread and the
  // exchange task.
  std::mutex mutex;
  bool cancelled = false;
  std::optional<CallbackOutcome> outcome;
  std::optional<Result<HttpOutcome>> exchange;
  // Entries are never removed, so a cancel during the exchange also wakes the earlier callback
  // waiter.
  std::vector<runtime::Wakeup> waiters;

  // `for_callback`: the waiter also wants the callback's outcome.
  void add_waiter(runtime::Wakeup w, bool for_callback) {
    std::lock_guard lock(mutex);
    waiters.push_back(w);
    // The event may have come before the waiter was registered; waking at once keeps it from being
    // lost. Adding and testing under one lock leaves no gap between them.
    if (cancelled || (for_callback && outcome)) w.wake();
  }
  void wake_all() {
    std::vector<runtime::Wakeup> ws;
    {
      std::lock_guard lock(mutex);
      // Wakes from a copy, so the mutex is free when a woken flow wants it.
      ws = waiters;
    }
    for (auto& w : ws) w.wake();
  }
  void cancel() {
    {
      std::lock_guard lock(mutex);
      // Set before waking, so the flow finds the flag when it resumes.
      cancelled = true;
    }
    wake_all();
  }
  bool is_cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
};

std::atomic<std::uint64_t> g_flow_counter{0};
std::mutex g_slot_mutex;
// The number tells flows apart, so one that ends late does not clear the slot of its successor.
struct Pending {
  std::uint64_t number = 0;
  std::shared_ptr<FlowSignal> signal;
};
std::optional<Pending> g_pending;

// `number` stays 0 until the flow is registered, which tells the caller whether there is a slot to
// release.
runtime::Task<Result<AuthSession>> run_flow(const std::string& provider,
                                            const std::optional<std::string>& expected_user_id,
                                            std::shared_ptr<FlowSignal> signal, std::uint64_t& number) {
  auto client = CO_TRY(cloud_client_from_env());
  auto server = CO_TRY(OAuthCallbackServer::bind_loopback());
  // 32 random bytes become 43 Base64 characters, the shortest verifier PKCE allows.
  std::string verifier = CO_TRY(random_url_safe_token(32));
  std::string challenge = pkce_challenge(verifier);
  std::string state = CO_TRY(random_url_safe_token(16));
  // The state travels inside the redirect address, so it comes back with the callback, where
  // decide compares it.
  std::string redirect = format("http://127.0.0.1:{}{}?state={}", server->port(), "/callback", state);
  std::string base = client.project_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string authorize = CO_TRY(with_query_pairs(base + "/auth/v1/authorize", {{"provider", provider},
                                                                               {"redirect_to", redirect},
                                                                               {"code_challenge", challenge},
                                                                               {"code_challenge_method", "s256"}}));
  // Registration: from here on the flow can be cancelled.
  number = g_flow_counter.fetch_add(1) + 1;
  {
    std::optional<Pending> previous;
    {
      std::lock_guard lock(g_slot_mutex);
      // The exchange under the lock leaves exactly one flow in the slot. The previous one is
      // cancelled after the lock is released, since cancelling wakes waiters.
      previous = std::exchange(g_pending, Pending{number, signal});
    }
    if (previous) previous->signal->cancel();
  }
  std::weak_ptr<FlowSignal> weak = signal;
  // Serving starts before the browser opens, so the callback finds someone to answer it. The weak
  // pointer keeps the listener from holding the signal alive.
  server->serve(state, [weak](CallbackOutcome outcome) {
    if (auto s = weak.lock()) {
      {
        std::lock_guard lock(s->mutex);
        s->outcome = std::move(outcome);
      }
      s->wake_all();
    }
  });
  auto opener = auth_environment().open_url;
  if (!opener) co_return fail("Failed to open the browser: no browser opener");
  auto opened = co_await runtime::run_blocking([&] { return opener(authorize); });
  if (!opened) co_return fail(format("Failed to open the browser: {}", opened.message()));
  log::info(kOAuthLog, "OAuth sign-in started (provider={}); waiting for browser", provider);

  runtime::Wakeup woken;
  // The callback may already have arrived while the browser was being opened; add_waiter then
  // wakes at once.
  signal->add_waiter(woken, true);
  bool in_time = co_await wait_for_callback(woken, kOAuthCallbackWait);
  server.reset();  // the listener and its connections go, whatever ended the wait
  std::optional<CallbackOutcome> outcome;
  {
    std::lock_guard lock(signal->mutex);
    // Tested before the outcome, so a cancel wins even when a callback has arrived too.
    if (signal->cancelled) co_return fail(std::string(kCancelled));
    outcome = signal->outcome;
  }
  if (!in_time || !outcome)
    co_return fail(format("OAUTH_TIMEOUT: no sign-in callback within {}s", kOAuthCallbackWait.count()));
  // A refusal by the user might read "OAUTH_PROVIDER_ERROR:access_denied:unknown".
  if (auto* err = std::get_if<CallbackProviderError>(&*outcome))
    co_return fail(format("OAUTH_PROVIDER_ERROR:{}:{}", err->error, err->error_code));
  std::string code = std::get<CallbackCode>(*outcome).code;

  // The exchange runs on its own so that a cancel can abandon it.
  runtime::Wakeup exchanged;
  // Passes false because the callback's outcome is already set and would wake this waiter at once.
  signal->add_waiter(exchanged, false);
  {
    std::string body = json_string_object({{"auth_code", code}, {"code_verifier", verifier}});
    // Everything comes in as a parameter, not a capture, so the coroutine owns its copies and can
    // outlive a flow that was cancelled.
    auto exchange = [](CloudClient c, std::string b, std::shared_ptr<FlowSignal> s, runtime::Wakeup w) -> runtime::Task<void> {
      auto work = [&] { return auth_post(c, "/auth/v1/token?grant_type=pkce", b); };
      auto result = co_await runtime::run_blocking(work);
      {
        std::lock_guard lock(s->mutex);
        s->exchange = std::move(result);
      }
      w.wake();
    };
    runtime::spawn_detached(exchange(client, std::move(body), signal, exchanged), "OAuth code exchange");
  }
  // Ended by the stored answer or by a cancel. After a cancel the request still runs to its end,
  // but its answer is not used.
  co_await exchanged.wait();
  std::optional<Result<HttpOutcome>> answer;
  {
    std::lock_guard lock(signal->mutex);
    if (signal->cancelled) co_return fail(std::string(kCancelled));
    answer = std::move(signal->exchange);
  }
  if (!answer) co_return fail(std::string(kCancelled));
  if (!*answer) co_return fail(auth_request_unreachable("OAuth code exchange", answer->message()));
  auto status = (*answer)->response.status;
  if (status < 200 || status > 299) {
    log::warn(kClientLog, "OAuth code exchange failed with status {}", status_with_reason(status));
    co_return fail("Could not complete sign-in. Please try again.");
  }
  auto parsed = parse_auth_response((*answer)->response.body);
  if (!parsed) co_return fail(auth_response_parse_error("OAuth code exchange", parsed.message()));
  auto session = session_from_token_response(*parsed, "");
  if (!session) co_return fail(auth_response_parse_error("OAuth code exchange", session.message()));
  // The last point where a cancel stops the flow; beyond it the credentials are stored.
  if (signal->is_cancelled()) co_return fail(std::string(kCancelled));
  // Compared before finish_sign_in, so a wrong account does not replace the stored credentials.
  // The new session is revoked on the server; if that fails, it is only logged and the mismatch is
  // still reported.
  if (expected_user_id && *expected_user_id != session->user_id) {
    std::string access = session->access_token;
    auto revoke = [&] {
      if (!server_sign_out(client, access))
        log::warn(kOAuthLog, "Could not revoke the session from a mismatched re-authentication");
    };
    co_await runtime::run_blocking(revoke);
    co_return fail("OAUTH_ACCOUNT_MISMATCH: signed in as a different account");
  }
  auto awaited_4 = co_await finish_sign_in(*session);
  if (!awaited_4) co_return std::move(awaited_4).error();
  co_return *session;
}

}  // namespace

runtime::Task<Result<std::string>> sign_in_with_oauth(std::string provider, std::optional<std::string> expected_user_id) {
  if (provider != "google") co_return fail("Unsupported sign-in provider");
  auto signal = std::make_shared<FlowSignal>();
  std::uint64_t number = 0;
  auto result = co_await run_flow(provider, expected_user_id, signal, number);
  // Still 0 when the flow failed before registering: then there is no slot to release and nothing
  // is logged here.
  if (number != 0) {
    {
      std::lock_guard lock(g_slot_mutex);
      // If flow 2 has replaced flow 1, the slot holds number 2 and flow 1 leaves it alone.
      if (g_pending && g_pending->number == number) g_pending.reset();
    }
    if (result)
      log::info(kOAuthLog, "User signed in with {}: {}", provider, result->user_id);
    else if (result.message().starts_with("OAUTH_PROVIDER_ERROR"))
      log::warn(kOAuthLog, "OAuth sign-in failed at provider (provider={}): {}", provider, result.message());
    else
      log::info(kOAuthLog, "OAuth sign-in did not complete (provider={}): {}", provider, result.message());
  }
  if (!result) co_return fail(result.message());
  co_return session_frontend_json(*result);
}

void set_callback_clock_for_tests(std::shared_ptr<CallbackClock> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

void cancel_oauth_sign_in() {
  std::optional<Pending> pending;
  {
    std::lock_guard lock(g_slot_mutex);
    // Emptying the slot under the lock means that a second cancel finds nothing and returns.
    pending = std::exchange(g_pending, std::nullopt);
  }
  if (!pending) return;
  pending->signal->cancel();
  log::info(kOAuthLog, "OAuth sign-in cancelled by user");
}

}  // namespace quenza::cloud::auth
