#include "cloud/auth/keyring.h"

#include <sys/random.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {

constexpr std::string_view kPrefix = "PLATFORM_KEYRING_UNAVAILABLE: ";

struct Entry {
  std::string_view name;
  std::string_view label;
};
// The order of every store and clear.
constexpr Entry kEntries[] = {
    {"refresh_token", "refresh token"}, {"user_id", "user ID"},        {"user_email", "user email"},
    {"access_token", "access token"},   {"expires_at", "expiration"},
};

std::mutex g_backend_mutex;
std::shared_ptr<KeyringBackend> g_backend;  // none: the Secret Service
std::atomic<std::uint8_t> g_consecutive_timeouts{0};
// One keyring body at a time: two stores interleaving would each remove the
// other's generation.
std::mutex g_body_mutex;

std::mutex g_cache_mutex;
std::optional<StoredCredentials> g_cache;
std::uint64_t g_cache_epoch = 0;  // bumped whenever the cache is forgotten

std::mutex g_service_mutex;
std::string g_service(kKeyringService);

std::string keyring_service() {
  std::lock_guard lock(g_service_mutex);
  return g_service;
}

std::shared_ptr<KeyringBackend> backend() {
  std::lock_guard lock(g_backend_mutex);
  return g_backend ? g_backend : secret_service_backend();
}

std::string new_generation() {
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::uint64_t stored_at_of(const KeyringItem& item) {
  auto it = item.attributes.find("stored_at");
  if (it == item.attributes.end()) return 0;
  std::uint64_t v = 0;
  for (char c : it->second) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::string attribute(const KeyringItem& item, const char* name) {
  auto it = item.attributes.find(name);
  return it == item.attributes.end() ? std::string() : it->second;
}

// ---- bodies (blocking)

Result<StoredCredentials> read_body(KeyringBackend& kb) {
  std::lock_guard body(g_body_mutex);
  auto items = kb.search({{"service", keyring_service()}});
  if (!items) return fail(format("{}Failed to read keyring: {}", kPrefix, items.message()));
  // The newest generation that holds all five entries; without one (older
  // or partly cleared items) the newest generation there is.
  struct Group {
    std::map<std::string, const KeyringItem*> by_name;
    std::uint64_t stored_at = 0;
  };
  std::map<std::string, Group> groups;
  for (const auto& item : *items) {
    std::string name = attribute(item, "username");
    if (name.empty()) continue;
    Group& g = groups[attribute(item, "generation")];
    g.by_name[name] = &item;
    g.stored_at = std::max(g.stored_at, stored_at_of(item));
  }
  const Group* chosen = nullptr;
  bool chosen_complete = false;
  for (const auto& [gen, g] : groups) {
    bool complete = true;
    for (const auto& e : kEntries) complete = complete && g.by_name.count(std::string(e.name));
    if (!chosen || (complete && !chosen_complete) ||
        (complete == chosen_complete && g.stored_at > chosen->stored_at)) {
      chosen = &g;
      chosen_complete = complete;
    }
  }
  StoredCredentials out;
  if (!chosen) return out;
  auto take = [&](std::string_view name, std::optional<std::string>& slot) -> Result<void> {
    auto it = chosen->by_name.find(std::string(name));
    if (it == chosen->by_name.end()) return ok();
    const KeyringItem& item = *it->second;
    if (item.locked || !item.secret)
      return fail(format("{}Keyring entry {} cannot be read (is the keyring locked?)", kPrefix, name));
    slot = *item.secret;
    return ok();
  };
  TRY(take("refresh_token", out.refresh_token));
  TRY(take("user_id", out.user_id));
  TRY(take("user_email", out.user_email));
  TRY(take("access_token", out.access_token));
  TRY(take("expires_at", out.expires_at));
  return out;
}

Result<void> store_body(KeyringBackend& kb, const AuthSession& s) {
  std::lock_guard body(g_body_mutex);
  std::string generation = new_generation();
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string stored_at = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  const std::string* values[] = {&s.refresh_token, &s.user_id, &s.user_email, &s.access_token, &s.expires_at};
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    const Entry& e = kEntries[i];
    log::debug(kKeyringLog, "Storing {} in keyring...", e.label);
    KeyringAttributes attrs{{"service", keyring_service()},
                            {"username", std::string(e.name)},
                            {"generation", generation},
                            {"stored_at", stored_at}};
    auto stored = kb.store(attrs, format("Quenza {}", e.label), *values[i]);
    if (!stored) {
      // Take back what this store wrote; the previous session stays whole.
      auto undone = kb.clear({{"service", keyring_service()}, {"generation", generation}});
      if (!undone) log::warn(kKeyringLog, "Could not remove a partly stored session: {}", undone.message());
      return fail(format("{}Failed to store {}: {}", kPrefix, e.label, stored.message()));
    }
    log::debug(kKeyringLog, "Stored {} successfully", e.label);
  }
  // Only now the older session goes.
  auto items = kb.search({{"service", keyring_service()}});
  if (!items) {
    log::warn(kKeyringLog, "Could not list older keyring entries to remove them: {}", items.message());
  } else {
    std::set<std::string> old;
    for (const auto& item : *items) {
      std::string g = attribute(item, "generation");
      if (g != generation) old.insert(g);
    }
    for (const auto& g : old) {
      KeyringAttributes match{{"service", keyring_service()}};
      if (!g.empty()) match.emplace("generation", g);
      else continue;  // items of no generation cannot be told apart from ours by attributes
      auto removed = kb.clear(match);
      if (!removed) log::warn(kKeyringLog, "Could not remove an older keyring entry: {}", removed.message());
    }
  }
  log::info(kKeyringLog, "Stored credentials for user {}", s.user_id);
  log::debug(kKeyringLog, "Credential format: access_token={}, refresh_token={}",
             describe_token_shape(s.access_token), describe_token_shape(s.refresh_token));
  return ok();
}

Result<void> clear_body(KeyringBackend& kb) {
  std::lock_guard body(g_body_mutex);
  for (const auto& e : kEntries) {
    auto removed = kb.clear({{"service", keyring_service()}, {"username", std::string(e.name)}});
    if (!removed)
      log::warn(kKeyringLog, "Unexpected error clearing credential {}: {}", e.name, removed.message());
    else if (!*removed)
      log::debug(kKeyringLog, "Credential {} not found (already cleared)", e.name);
  }
  log::info(kKeyringLog, "Cleared all credentials from keychain");
  return ok();
}

// ---- the guard

template <class T>
Result<T> guarded(std::string_view op, std::function<Result<T>(KeyringBackend&)> body) {
  if (g_consecutive_timeouts.load() >= kKeyringBreakerThreshold)
    return fail(format("{}Keyring circuit breaker open — too many consecutive timeouts. Restart the app to retry.",
                       kPrefix));
  if (op == "store") log::debug(kKeyringLog, "store_credentials_with_timeout: starting (timeout={}s)", 5);
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> result;
    std::optional<std::string> failure;
  };
  auto slot = std::make_shared<Slot>();
  auto kb = backend();
  std::thread([slot, kb, body = std::move(body)] {
    std::optional<Result<T>> r;
    std::optional<std::string> failure;
    try {
      r.emplace(body(*kb));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(r);
    slot->failure = std::move(failure);
    slot->done.notify_all();
  }).detach();
  std::unique_lock lock(slot->mutex);
  bool finished = slot->done.wait_for(lock, kKeyringTimeout, [&] { return slot->result || slot->failure; });
  if (!finished) {
    std::uint8_t now = static_cast<std::uint8_t>(g_consecutive_timeouts.fetch_add(1) + 1);
    if (now >= kKeyringBreakerThreshold)
      log::warn(kKeyringLog,
                "Keyring circuit breaker tripped after {} consecutive timeouts — subsequent operations will fail "
                "immediately until a success resets it",
                static_cast<unsigned>(now));
    log::error(kKeyringLog, "Keyring {} timed out after {}s — secrets service may be unavailable", op, 5);
    // What the late task does to the keyring is unknown from here.
    forget_remembered_credentials();
    return fail(format("{}Keyring {} timed out after {}s. On Linux, ensure a secrets service (gnome-keyring, "
                       "kwallet) is running.",
                       kPrefix, op, 5));
  }
  if (slot->failure) {
    log::error(kKeyringLog, "Keyring {} task panicked: {}", op, *slot->failure);
    return fail(format("{}Keyring {} panicked: {}", kPrefix, op, *slot->failure));
  }
  g_consecutive_timeouts.store(0);
  return std::move(*slot->result);
}

std::uint64_t cache_epoch() {
  std::lock_guard lock(g_cache_mutex);
  return g_cache_epoch;
}

void remember(const StoredCredentials& c, std::uint64_t epoch) {
  std::lock_guard lock(g_cache_mutex);
  if (epoch == g_cache_epoch) g_cache = c;
}

}  // namespace

void set_keyring_backend_for_tests(std::shared_ptr<KeyringBackend> kb) {
  {
    std::lock_guard lock(g_backend_mutex);
    g_backend = std::move(kb);
  }
  g_consecutive_timeouts.store(0);
  forget_remembered_credentials();
}

void set_keyring_service_for_tests(std::string service) {
  {
    std::lock_guard lock(g_service_mutex);
    g_service = std::move(service);
  }
  forget_remembered_credentials();
}

void forget_remembered_credentials() {
  std::lock_guard lock(g_cache_mutex);
  g_cache.reset();
  ++g_cache_epoch;
}

unsigned keyring_consecutive_timeouts() { return g_consecutive_timeouts.load(); }

Result<StoredCredentials> read_credentials_blocking() {
  std::uint64_t epoch;
  {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache) return *g_cache;
    epoch = g_cache_epoch;
  }
  auto read = guarded<StoredCredentials>("read", [](KeyringBackend& kb) { return read_body(kb); });
  if (read) remember(*read, epoch);
  return read;
}

Result<void> store_credentials_blocking(const AuthSession& session) {
  std::uint64_t epoch = cache_epoch();
  AuthSession copy = session;
  auto stored = guarded<void>("store", [copy](KeyringBackend& kb) { return store_body(kb, copy); });
  if (stored) {
    StoredCredentials c{copy.refresh_token, copy.user_id, copy.user_email, copy.access_token, copy.expires_at};
    remember(c, epoch);
  }
  return stored;
}

runtime::Task<Result<StoredCredentials>> read_credentials_with_timeout() {
  co_return co_await runtime::run_blocking([] { return read_credentials_blocking(); });
}

runtime::Task<Result<void>> store_credentials_with_timeout(AuthSession session) {
  co_return co_await runtime::run_blocking([&] { return store_credentials_blocking(session); });
}

runtime::Task<Result<void>> clear_credentials_with_timeout() {
  auto work = [] {
    std::uint64_t epoch = cache_epoch();
    auto cleared = guarded<void>("clear", [](KeyringBackend& kb) { return clear_body(kb); });
    if (cleared) remember(StoredCredentials{}, epoch);
    return cleared;
  };
  co_return co_await runtime::run_blocking(work);
}

}  // namespace quenza::cloud::auth
