#include "cloud/auth/keyring.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "json/parse.h"
#include "json/writer.h"
#include "logging/log.h"

namespace quenza::cloud::auth {
namespace {

constexpr std::string_view kPrefix = "PLATFORM_KEYRING_UNAVAILABLE: ";

struct Entry {
  std::string_view name;
  std::string_view label;
};
// The entries of the older layout, one per field, in the order they were
// written.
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

// True once this process knows the keyring holds no entries of the older
// layout, so a store need not look for them; forgotten with the cache.
std::atomic<bool> g_no_older_entries{false};

std::mutex g_cache_mutex;
std::optional<StoredCredentials> g_cache;
std::uint64_t g_cache_epoch = 0;  // bumped whenever the cache is forgotten

std::mutex g_service_mutex;
std::string g_service(kKeyringService);
std::string g_data_folder;  // guarded by g_service_mutex

constexpr const char* kFolderAttribute = "data_folder";

std::string data_folder() {
  std::lock_guard lock(g_service_mutex);
  return g_data_folder;
}

std::string keyring_service() {
  std::lock_guard lock(g_service_mutex);
  return g_service;
}

std::shared_ptr<KeyringBackend> backend() {
  std::lock_guard lock(g_backend_mutex);
  return g_backend ? g_backend : secret_service_backend();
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

// ---- the session as one entry

// The attributes of the single entry: no generation, so that a store
// replaces the item in place (one write, whole or not at all); the data
// folder, so that each folder replaces only its own.
KeyringAttributes session_attributes(const std::string& folder) {
  KeyringAttributes a{{"service", keyring_service()}, {"username", std::string(kSessionEntry)}};
  if (!folder.empty()) a.emplace(kFolderAttribute, folder);
  return a;
}

bool is_session_item(const KeyringItem& item) {
  return attribute(item, "username") == kSessionEntry && !item.attributes.count("generation");
}

bool has_folder(const KeyringItem& item) { return item.attributes.count(kFolderAttribute) > 0; }

// This data folder's session (without a folder of its own: the item
// without the attribute).
bool is_own_session_item(const KeyringItem& item, const std::string& folder) {
  return is_session_item(item) && (folder.empty() ? !has_folder(item) : attribute(item, kFolderAttribute) == folder);
}

// An item of an earlier version, which no folder has taken yet.
bool is_older_item(const KeyringItem& item, const std::string& folder) {
  return !has_folder(item) && !is_own_session_item(item, folder);
}

std::string session_record(const AuthSession& s) {
  json::Writer w;
  w.begin_object();
  w.key("access_token");
  w.string(s.access_token);
  w.key("refresh_token");
  w.string(s.refresh_token);
  w.key("user_id");
  w.string(s.user_id);
  w.key("user_email");
  w.string(s.user_email);
  w.key("expires_at");
  w.string(s.expires_at);
  w.end_object();
  return w.take();
}

// A record that cannot be read is an error like a locked entry: the session
// may still be there, so nobody is treated as signed out.
Result<StoredCredentials> read_session_record(std::string_view text) {
  auto unreadable = [](std::string_view why) {
    return fail(format("{}The session stored in the keyring cannot be read ({})", kPrefix, why));
  };
  auto doc = json::parse_strict(text);
  if (!doc) return unreadable("not JSON");
  const json::Node& root = doc->root();
  if (!root.is_object()) return unreadable("not an object");
  StoredCredentials out;
  struct Field {
    std::string_view key;
    std::optional<std::string>* slot;
  } fields[] = {{"access_token", &out.access_token},
                {"refresh_token", &out.refresh_token},
                {"user_id", &out.user_id},
                {"user_email", &out.user_email},
                {"expires_at", &out.expires_at}};
  for (const auto& m : root.object()) {
    for (auto& f : fields) {
      if (m.key != f.key) continue;
      if (*f.slot) return unreadable(format("`{}` repeated", f.key));
      if (!m.value.is_string()) return unreadable(format("`{}` is not a string", f.key));
      *f.slot = std::string(m.value.string());
    }
  }
  return out;
}

// ---- bodies (blocking)

// The five entries an earlier version wrote, one per field (with or without
// a `generation` attribute): the newest generation that holds all five, or
// without one (older or partly cleared items) the newest there is.
Result<StoredCredentials> read_five_entry_layout(const std::vector<KeyringItem>& items) {
  struct Group {
    std::map<std::string, const KeyringItem*> by_name;
    std::uint64_t stored_at = 0;
  };
  std::map<std::string, Group> groups;
  for (const auto& item : items) {
    std::string name = attribute(item, "username");
    if (name.empty() || is_session_item(item) || has_folder(item)) continue;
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

Result<StoredCredentials> read_item(const KeyringItem& item) {
  if (item.locked || !item.secret)
    return fail(format("{}Keyring entry {} cannot be read (is the keyring locked?)", kPrefix, kSessionEntry));
  return read_session_record(*item.secret);
}

// The session an earlier version left without a data folder: its single
// entry, else its five.
Result<StoredCredentials> read_older_session(const std::vector<KeyringItem>& items, const std::string& folder) {
  for (const auto& item : items)
    if (is_session_item(item) && is_older_item(item, folder)) return read_item(item);
  return read_five_entry_layout(items);
}

// Removes the entries of the older layouts after this folder's entry is
// written; a failure here is only logged, since a folder's own entry is
// always read first.
void remove_older_entries(KeyringBackend& kb, const std::string& folder) {
  if (g_no_older_entries) return;
  auto items = kb.search({{"service", keyring_service()}});
  if (!items) {
    log::warn(kKeyringLog, "Could not list older keyring entries to remove them: {}", items.message());
    return;
  }
  bool older_single = false;
  std::set<KeyringAttributes> matches;
  for (const auto& item : *items) {
    if (!is_older_item(item, folder)) continue;
    if (is_session_item(item)) {
      older_single = true;
      continue;
    }
    std::string name = attribute(item, "username");
    if (name.empty()) continue;
    KeyringAttributes match{{"service", keyring_service()}, {"username", name}};
    if (auto g = item.attributes.find("generation"); g != item.attributes.end()) match.insert(*g);
    matches.insert(std::move(match));
  }
  bool all_removed = true;
  auto note = [&](const Result<bool>& removed) {
    if (!removed) log::warn(kKeyringLog, "Could not remove an older keyring entry: {}", removed.message());
    all_removed = all_removed && removed;
  };
  // The older single entry shares its attributes with every folder's own
  // entry but the folder: only the one without a folder goes.
  if (older_single) note(kb.clear_without(session_attributes(""), kFolderAttribute));
  for (const auto& match : matches) note(kb.clear(match));
  if (all_removed) g_no_older_entries = true;
}

Result<void> store_record(KeyringBackend& kb, const std::string& folder, const AuthSession& s) {
  log::debug(kKeyringLog, "Storing {} in keyring...", kSessionEntry);
  auto stored = kb.store(session_attributes(folder), "Quenza session", session_record(s));
  if (!stored) return fail(format("{}Failed to store {}: {}", kPrefix, kSessionEntry, stored.message()));
  log::debug(kKeyringLog, "Stored {} successfully", kSessionEntry);
  remove_older_entries(kb, folder);
  return ok();
}

Result<StoredCredentials> read_body(KeyringBackend& kb) {
  std::lock_guard body(g_body_mutex);
  const std::string folder = data_folder();
  auto items = kb.search({{"service", keyring_service()}});
  if (!items) return fail(format("{}Failed to read keyring: {}", kPrefix, items.message()));
  if (std::none_of(items->begin(), items->end(), [&](const KeyringItem& i) { return is_older_item(i, folder); }))
    g_no_older_entries = true;
  // This folder's own entry first; it is always newer than entries of the
  // older layouts that a store did not manage to remove. Entries of other
  // folders are theirs.
  for (const auto& item : *items)
    if (is_own_session_item(item, folder)) return read_item(item);
  auto older = read_older_session(*items, folder);
  if (!older || folder.empty() || !older->refresh_token) return older;
  // The first folder to find the older session takes it, so that another
  // folder started later is not signed in to the same account.
  AuthSession taken{older->access_token.value_or(""), older->refresh_token.value_or(""),
                    older->user_id.value_or(""), older->user_email.value_or(""), older->expires_at.value_or("")};
  if (auto stored = store_record(kb, folder, taken); stored)
    log::info(kKeyringLog, "Moved the session of an earlier version to this data folder");
  else
    log::warn(kKeyringLog, "Could not move the session of an earlier version to this data folder: {}",
              stored.message());
  return older;
}

Result<void> store_body(KeyringBackend& kb, const AuthSession& s) {
  std::lock_guard body(g_body_mutex);
  TRY(store_record(kb, data_folder(), s));
  log::info(kKeyringLog, "Stored credentials for user {}", s.user_id);
  log::debug(kKeyringLog, "Credential format: access_token={}, refresh_token={}",
             describe_token_shape(s.access_token), describe_token_shape(s.refresh_token));
  return ok();
}

Result<void> clear_body(KeyringBackend& kb) {
  std::lock_guard body(g_body_mutex);
  auto report = [](std::string_view name, const Result<bool>& removed) {
    if (!removed)
      log::warn(kKeyringLog, "Unexpected error clearing credential {}: {}", name, removed.message());
    else if (!*removed)
      log::debug(kKeyringLog, "Credential {} not found (already cleared)", name);
  };
  auto clear_one = [&](std::string_view name) {
    report(name, kb.clear({{"service", keyring_service()}, {"username", std::string(name)}}));
  };
  // Only this folder's entry, and what an earlier version left without a
  // folder; the entries of other folders are their sessions.
  const std::string folder = data_folder();
  if (!folder.empty()) report(kSessionEntry, kb.clear(session_attributes(folder)));
  auto older = kb.clear_without(session_attributes(""), kFolderAttribute);
  if (folder.empty()) report(kSessionEntry, older);
  else if (!older) report(kSessionEntry, older);
  for (const auto& e : kEntries) clear_one(e.name);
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

Result<bool> KeyringBackend::clear_without(const KeyringAttributes& match, std::string_view absent) {
  auto items = TRY(search(match));
  bool any = false;
  for (const auto& item : items) {
    if (item.attributes.count(std::string(absent))) return fail("this keyring cannot remove one item among others");
    any = true;
  }
  if (!any) return false;
  return clear(match);
}

void set_keyring_data_folder(std::string canonical_path) {
  {
    std::lock_guard lock(g_service_mutex);
    g_data_folder = std::move(canonical_path);
  }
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
  g_no_older_entries = false;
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
