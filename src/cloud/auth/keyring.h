// The session in the desktop keyring (the Secret Service): one item with the
// attributes `service` "com.quenza.desktop" and `username` "session", whose
// secret is the session as a JSON object (access_token, refresh_token,
// user_id, user_email, expires_at). A store replaces that item in place, so
// it writes the whole session or nothing, and costs the keyring one write.
//
// Each data folder keeps its own account: the item also carries the
// attribute `data_folder`, the canonical path of the application's data
// folder (another XDG_DATA_HOME is another folder), and only that folder's
// item is read, stored or cleared.
//
// Earlier versions kept the session without `data_folder`, as one item or
// as five, one per field (`username` the field's name, some with a
// `generation` attribute). The first data folder that finds no item of its
// own reads those, keeps the session as its own and removes them, so an
// upgrade signs nobody out and the session moves to exactly one folder.
//
// Every read, store and clear runs on the blocking pool and is given up
// after 5 seconds; three time-outs in a row open a breaker that makes every
// later one fail at once (a dead keyring must not cost 5 seconds per cloud
// request). All messages begin with "PLATFORM_KEYRING_UNAVAILABLE:".
// Keyring bodies run one at a time. Since this process is the only writer,
// what was read or stored last is kept in memory and answers later reads
// without a keyring round trip.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/auth/auth_session.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::auth {

inline constexpr std::string_view kKeyringService = "com.quenza.desktop";
inline constexpr std::string_view kSessionEntry = "session";
inline constexpr std::string_view kKeyringLog = "app_lib::cloud::auth::desktop_store";
inline constexpr std::chrono::seconds kKeyringTimeout{5};
inline constexpr unsigned kKeyringBreakerThreshold = 3;

struct StoredCredentials {
  std::optional<std::string> refresh_token;
  std::optional<std::string> user_id;
  std::optional<std::string> user_email;
  std::optional<std::string> access_token;
  std::optional<std::string> expires_at;
};

// The keyring as this module uses it; the Secret Service in the program, a
// fake in tests (a stalling or locked keyring).
using KeyringAttributes = std::map<std::string, std::string>;
struct KeyringItem {
  KeyringAttributes attributes;
  std::optional<std::string> secret;  // none when it could not be read
  bool locked = false;
};
class KeyringBackend {
 public:
  virtual ~KeyringBackend() = default;
  // Every item whose attributes include `match`, locked ones too.
  virtual Result<std::vector<KeyringItem>> search(const KeyringAttributes& match) = 0;
  virtual Result<void> store(const KeyringAttributes& attributes, std::string_view label,
                             std::string_view secret) = 0;
  // Removes every item whose attributes include `match`; true when one was.
  virtual Result<bool> clear(const KeyringAttributes& match) = 0;
  // Removes the items whose attributes include `match` but that have no
  // attribute `absent` (an older item beside the folders' own ones).
  virtual Result<bool> clear_without(const KeyringAttributes& match, std::string_view absent);
};
std::shared_ptr<KeyringBackend> secret_service_backend();

// Replaces the backend (tests); also forgets the remembered session and
// closes the breaker.
void set_keyring_backend_for_tests(std::shared_ptr<KeyringBackend> backend);
// Items under another `service` value, so that a test on the real keyring
// leaves the application's own items (and a running app) alone.
void set_keyring_service_for_tests(std::string service);
// The canonical path of the application's data folder, whose session the
// keyring holds; set once at start. Unset (tests of other modules), the
// session is kept without the attribute, as older versions kept it.
void set_keyring_data_folder(std::string canonical_path);
// Forgets the remembered session, so the next read asks the keyring.
void forget_remembered_credentials();
unsigned keyring_consecutive_timeouts();

// A keyring that cannot be read (locked, service error) is an error, never
// "nothing stored"; only missing items mean signed out.
runtime::Task<Result<StoredCredentials>> read_credentials_with_timeout();
runtime::Task<Result<void>> store_credentials_with_timeout(AuthSession session);
runtime::Task<Result<void>> clear_credentials_with_timeout();

// The same, for callers already on a blocking thread (the cloud commands'
// token source); bounded the same way.
Result<StoredCredentials> read_credentials_blocking();
Result<void> store_credentials_blocking(const AuthSession& session);

}  // namespace quenza::cloud::auth
