// Account figures against the local backend (started here on a free port):
// password sign-in from the command to the stored session, the access token
// for a request while the session is fresh, and the session check the app
// runs at start with a stored session. Run it inside the test session for
// the real keyring:
//   dbus-run-session -- bash scripts/test-session.sh build/bench/bench_auth
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

// Expanded inside the header, whose own path gives the repository.
#define QUENZA_TEST_DATA_DIR \
  (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tests" / "data").string()
#include "../tests/unit/local_backend.h"

#include "bench_timing.h"
#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "data_roots/user_context.h"

using namespace quenza;
using namespace quenza::cloud::auth;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> samples, const char* unit = "ms") {
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  double p90 = samples[samples.size() * 9 / 10];
  std::printf("%-58s median %9.4f %s   p90 %9.4f %s   (%zu runs)\n", what, median, unit, p90, unit, samples.size());
}

}  // namespace

int main() {
  testing::LocalBackend backend;
  if (!backend.start()) {
    std::fprintf(stderr, "the local backend did not start:\n%s\n", backend.log().c_str());
    return 1;
  }
  auto data = std::filesystem::temp_directory_path() / "quenza-bench-auth";
  std::filesystem::create_directories(data);
  AuthEnvironment env;
  env.emit = [](std::string_view, std::string) {};
  env.app_data_dir = [data]() -> Result<std::filesystem::path> { return data; };
  set_auth_environment(env);

  const std::string email = "bench-" + std::to_string(getpid()) + "@example.com";
  const std::string password = "Bench-Mark-2026";
  auto up = runtime::block_on(sign_up(email, password));
  if (!up) {
    std::fprintf(stderr, "sign-up failed: %s\n", up.message().c_str());
    return 1;
  }

  std::vector<double> sign_ins;
  for (int i = 0; i < bench::sized(25, 2); ++i) {
    auto t0 = Clock::now();
    auto in = runtime::block_on(sign_in(email, password));
    sign_ins.push_back(ms(Clock::now() - t0));
    if (!in) {
      std::fprintf(stderr, "sign-in failed: %s\n", in.message().c_str());
      return 1;
    }
  }
  report("password sign-in, command to stored session", sign_ins);

  std::vector<double> stores;
  for (int i = 0; i < bench::sized(15, 2); ++i) {
    AuthSession s{"a.b.c", "refresh", "bench-user", email, "2099-01-01T00:00:00+00:00"};
    auto t0 = Clock::now();
    if (!store_credentials_blocking(s)) return 1;
    stores.push_back(ms(Clock::now() - t0));
  }
  report("keyring store of a session (part of the sign-in)", stores);

  std::vector<double> tokens;
  for (int i = 0; i < bench::sized(20000, 100); ++i) {
    auto t0 = Clock::now();
    auto token = get_valid_access_token_blocking();
    tokens.push_back(ms(Clock::now() - t0) * 1000.0);
    if (!token) return 1;
  }
  report("get_valid_access_token, fresh session", tokens, "us");

  // What the start-up check costs with a stored session: a fresh process
  // knows nothing yet and reads the keyring once.
  std::vector<double> checks;
  for (int i = 0; i < bench::sized(25, 2); ++i) {
    forget_remembered_credentials();
    (void)data_roots::set_current_user_id(std::nullopt);
    auto t0 = Clock::now();
    auto status = runtime::block_on(get_valid_session());
    checks.push_back(ms(Clock::now() - t0));
    if (!status || !status->is_authenticated) return 1;
  }
  report("session check at start, stored session (keyring read)", checks);

  (void)runtime::block_on(sign_out());
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return 0;
}
