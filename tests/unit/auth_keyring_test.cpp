// The session in the keyring: the real Secret Service of the test session,
// and fakes for a keyring that stalls, is locked or fails half way.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "cloud/auth/keyring.h"

namespace quenza::cloud::auth {
namespace {

// Drives the keyring layer's store, read and clear calls and checks what a later read brings back.
// The real Secret Service is used where the stored items themselves matter, and an in-memory fake
// where a call must stall, refuse or find the keyring locked. Backend, service name and data
// folder are set through free functions and outlast a single call, so a test sets them before it
// stores and the fixture puts them back. Sessions are built from a tag that goes into four of the
// five fields, so a read that mixed two sessions would fail the comparison.
AuthSession session_of(std::string tag) {
  return AuthSession{"acc." + tag + ".sig", "refresh-" + tag, "user-" + tag, tag + "@example.com",
                     "2031-05-04T09:08:07+00:00"};
}

// Drops the remembered copy first, so the read has to go to the backend. Without that, a read
// after a store could be answered from memory and would prove nothing about what the keyring
// holds.
Result<StoredCredentials> read_now() {
  forget_remembered_credentials();
  return runtime::block_on(read_credentials_with_timeout());
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs. A field that is
// absent does not equal an empty string, which matters for the session stored with an empty
// address.
void expect_holds(const StoredCredentials& c, const AuthSession& s) {
  EXPECT_EQ(c.refresh_token, s.refresh_token);
  EXPECT_EQ(c.user_id, s.user_id);
  EXPECT_EQ(c.user_email, s.user_email);
  EXPECT_EQ(c.access_token, s.access_token);
  EXPECT_EQ(c.expires_at, s.expires_at);
}

// A keyring in memory whose calls can be made to stall or fail.
class FakeKeyring : public KeyringBackend {
 public:
  std::mutex mutex;
  std::vector<KeyringItem> items;
  // Atomic, because a call that has timed out for its caller may still be running in the fake
  // while the test changes the setting.
  std::atomic<int> stall_ms{0};
  // Compared with the number of store calls made before the current one, so it counts from zero: 0
  // refuses the first. The default of -1 matches no count.
  std::atomic<int> fail_store_at{-1};  // the n-th store call fails
  // A test that first fills the fake must set this back to 0 before choosing which store is to
  // fail, since the filling calls were counted too.
  std::atomic<int> stores{0};
  // Raised on entry, before the stall, so a call that later times out is counted as well.
  std::atomic<int> calls{0};
  // Only search looks at this; store and the two clearing calls work the same either way.
  bool locked = false;

  // Called before the mutex is taken, so a sleeping call does not hold up the others. The delay is
  // read once on entry: setting stall_ms to 0 later does not shorten a sleep already begun.
  void maybe_stall() {
    ++calls;
    if (int ms = stall_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  static bool matches(const KeyringItem& item, const KeyringAttributes& match) {
    // The item must carry each requested pair, but may carry more. A match on the service alone
    // therefore finds an item that also has a username and a generation, and an empty match finds
    // everything.
    for (const auto& [k, v] : match) {
      auto it = item.attributes.find(k);
      if (it == item.attributes.end() || it->second != v) return false;
    }
    return true;
  }
  Result<std::vector<KeyringItem>> search(const KeyringAttributes& match) override {
    maybe_stall();
    std::lock_guard lock(mutex);
    std::vector<KeyringItem> out;
    // Each item is copied on purpose: the secret is taken out of the copy below, and the stored
    // item must keep its own.
    for (auto item : items)
      if (matches(item, match)) {
        // A locked item is still returned, flagged and without its secret, so the reader can tell
        // "locked" from "not there".
        if (locked) {
          item.locked = true;
          item.secret.reset();
        }
        out.push_back(item);
      }
    return out;
  }
  Result<void> store(const KeyringAttributes& attributes, std::string_view, std::string_view secret) override {
    maybe_stall();
    // The refusal comes before anything is erased, so a failed store leaves the items untouched.
    // With stores and fail_store_at both 0 this call fails and the next one, which sees 1, goes
    // through.
    if (stores++ == fail_store_at.load()) return fail("the keyring refused the item");
    std::lock_guard lock(mutex);
    // Replaces only an item whose attributes are exactly equal, unlike matches(). An item with one
    // attribute more, such as a generation, stays beside the new one.
    std::erase_if(items, [&](const KeyringItem& i) { return i.attributes == attributes; });
    items.push_back({attributes, std::string(secret), false});
    return ok();
  }
  // Returns true if at least one item went. Finding nothing to remove gives false, which is not an
  // error.
  Result<bool> clear(const KeyringAttributes& match) override {
    maybe_stall();
    std::lock_guard lock(mutex);
    return std::erase_if(items, [&](const KeyringItem& i) { return matches(i, match); }) > 0;
  }
  // Removes the matching items that lack the named attribute altogether. An item that has it
  // stays, whatever its value.
  Result<bool> clear_without(const KeyringAttributes& match, std::string_view absent) override {
    maybe_stall();
    std::lock_guard lock(mutex);
    return std::erase_if(items, [&](const KeyringItem& i) {
             return matches(i, match) && !i.attributes.count(std::string(absent));
           }) > 0;
  }
};

class KeyringTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a fake, a test service name or a data folder does not leak
  // into the next test. A null backend selects the Secret Service again.
  void TearDown() override {
    set_keyring_data_folder("");
    set_keyring_service_for_tests(std::string(kKeyringService));
    set_keyring_backend_for_tests(nullptr);
  }
};

TEST_F(KeyringTest, SecretServiceKeepsTheSessionAcrossReadsAndReplacesItWhole) {
  set_keyring_backend_for_tests(nullptr);
  // The process id keeps test runs that share one keyring apart. The clear below removes anything
  // left by an earlier process that had the same id.
  const std::string service = "com.quenza.desktop.test-" + std::to_string(getpid());
  set_keyring_service_for_tests(service);
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
  // An empty keyring reads as success with no fields set; a signed-out user is not an error.
  auto empty = read_now();
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_FALSE(empty->refresh_token);
  EXPECT_FALSE(empty->user_id);

  auto first = session_of("one");
  first.user_email = "";  // an empty address is stored, not skipped
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(first)).ok());
  auto read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, first);

  auto second = session_of("two");
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(second)).ok());
  read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, second);
  // The session is one item, replaced in place: nothing of the first is left.
  auto items = secret_service_backend()->search({{"service", service}});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().attributes.at("username"), "session");

  // Checks signing out, and also takes this test's item out of the real keyring.
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
  read = read_now();
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->refresh_token);
  EXPECT_FALSE(read->access_token);
}

// The five items, one per field, that earlier versions wrote: as the first
// installed versions kept them, and with the generation attributes of later
// ones.
void store_five_entry_layout(KeyringBackend& kb, const std::string& service, const AuthSession& s,
                             bool with_generation) {
  const std::pair<const char*, const std::string*> fields[] = {{"refresh_token", &s.refresh_token},
                                                               {"user_id", &s.user_id},
                                                               {"user_email", &s.user_email},
                                                               {"access_token", &s.access_token},
                                                               {"expires_at", &s.expires_at}};
  for (const auto& [name, value] : fields) {
    KeyringAttributes attrs{{"service", service}, {"username", name}};
    // The five items get the same two values, so they belong to one generation.
    if (with_generation) {
      attrs.emplace("generation", "0123456789abcdef01234567");
      attrs.emplace("stored_at", "1700000000000000000");
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on and then fails
    // at its own read.
    ASSERT_TRUE(kb.store(attrs, name, *value).ok());
  }
}

TEST_F(KeyringTest, ASessionOfTheFiveEntryLayoutIsReadAndTheNextStoreReplacesItWithOneEntry) {
  set_keyring_backend_for_tests(nullptr);
  const std::string service = "com.quenza.desktop.test-migrate-" + std::to_string(getpid());
  set_keyring_service_for_tests(service);
  for (bool with_generation : {false, true}) {
    SCOPED_TRACE(with_generation ? "with generations" : "plain");
    // Both rounds use the same service name, so the entry stored by the first must go before the
    // second lays down its five.
    ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
    auto installed = session_of("installed");
    store_five_entry_layout(*secret_service_backend(), service, installed, with_generation);
    auto read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    expect_holds(*read, installed);

    auto refreshed = session_of("refreshed");
    ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(refreshed)).ok());
    read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    expect_holds(*read, refreshed);
    // Searching by service alone finds either layout, so a size of 1 shows that all five old items
    // were removed and not merely passed over by the read.
    auto items = secret_service_backend()->search({{"service", service}});
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().attributes.at("username"), "session");
  }
  // Signing out removes either form.
  store_five_entry_layout(*secret_service_backend(), service, session_of("stray"), false);
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
  auto items = secret_service_backend()->search({{"service", service}});
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  auto read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_FALSE(read->refresh_token);
}

TEST_F(KeyringTest, EachDataFolderKeepsItsOwnSessionInOneKeyring) {
  set_keyring_backend_for_tests(nullptr);
  const std::string service = "com.quenza.desktop.test-folders-" + std::to_string(getpid());
  set_keyring_service_for_tests(service);
  // The paths serve only as labels for the session's data_folder attribute; the test creates no
  // such folders.
  const std::string first = "/home/someone/.local/share/com.quenza.desktop";
  const std::string second = "/tmp/other-data/com.quenza.desktop";
  // Clearing acts on the folder set at the time, so each one has to be selected and cleared in
  // turn.
  for (const auto& folder : {first, second}) {
    set_keyring_data_folder(folder);
    ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
  }

  set_keyring_data_folder(first);
  auto a = session_of("a");
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(a)).ok());
  set_keyring_data_folder(second);
  auto read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_FALSE(read->refresh_token) << "another data folder starts signed out";
  auto b = session_of("b");
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(b)).ok());

  // Going back after the second store shows that it neither replaced nor changed the first
  // folder's session.
  set_keyring_data_folder(first);
  read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, a);
  set_keyring_data_folder(second);
  read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, b);

  // Signing out in one folder leaves the other signed in.
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
  EXPECT_FALSE(read_now()->refresh_token);
  set_keyring_data_folder(first);
  read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, a);
  // The search names no folder, so it would also show an item left over from the second one. The
  // single hit must be the first folder's.
  auto items = secret_service_backend()->search({{"service", service}});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().attributes.at("data_folder"), first);
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
}

TEST_F(KeyringTest, TheSessionOfAnEarlierVersionMovesToTheFirstFolderThatReadsIt) {
  set_keyring_backend_for_tests(nullptr);
  const std::string service = "com.quenza.desktop.test-takeover-" + std::to_string(getpid());
  set_keyring_service_for_tests(service);
  const std::string first = "/home/someone/.local/share/com.quenza.desktop";
  const std::string second = "/tmp/other-data/com.quenza.desktop";
  enum class Older { single_entry, five_entries, five_with_generations };
  for (Older older : {Older::single_entry, Older::five_entries, Older::five_with_generations}) {
    SCOPED_TRACE(static_cast<int>(older));
    // The empty string means no data folder. All three places are cleared because the previous
    // round ends with the session kept under the first folder.
    for (const auto& folder : {std::string(), first, second}) {
      set_keyring_data_folder(folder);
      ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
    }
    auto installed = session_of("installed");
    if (older == Older::single_entry) {
      set_keyring_data_folder("");  // as the earlier version stored it
      ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(installed)).ok());
    } else {
      store_five_entry_layout(*secret_service_backend(), service, installed,
                              older == Older::five_with_generations);
    }

    // The read alone does the move: nothing is stored between here and the search below, yet the
    // one item found then carries this folder's name.
    set_keyring_data_folder(first);
    auto read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    expect_holds(*read, installed);
    auto items = secret_service_backend()->search({{"service", service}});
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1u) << "the older entries are gone once taken";
    EXPECT_EQ(items->front().attributes.at("data_folder"), first);

    // The order matters: the first folder has to read before this one, since whichever reads first
    // takes the old session.
    set_keyring_data_folder(second);
    read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(read->refresh_token) << "a second folder does not get the same account";
    // Reading again from the first folder shows that the second one's empty read did not disturb
    // the moved session.
    set_keyring_data_folder(first);
    read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    expect_holds(*read, installed);
  }
  ASSERT_TRUE(runtime::block_on(clear_credentials_with_timeout()).ok());
}

TEST_F(KeyringTest, AFailedStoreLeavesThePreviousSessionWholeInEitherLayout) {
  for (bool previous_in_five_entries : {false, true}) {
    SCOPED_TRACE(previous_in_five_entries ? "five entries" : "one entry");
    auto fake = std::make_shared<FakeKeyring>();
    set_keyring_backend_for_tests(fake);
    auto old_session = session_of("old");
    if (previous_in_five_entries)
      store_five_entry_layout(*fake, std::string(kKeyringService), old_session, true);
    else
      ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(old_session)).ok());
    // One item or five, depending on the layout. Comparing the count afterwards shows that nothing
    // was removed ahead of the store that failed.
    auto items_before = fake->items.size();
    // Saving the old session has already raised the counter by one or five. Starting again from 0
    // makes the very next store the refused one.
    fake->stores = 0;
    fake->fail_store_at = 0;
    auto stored = runtime::block_on(store_credentials_with_timeout(session_of("new")));
    ASSERT_FALSE(stored.ok());
    // The message is built from the fixed code, the step that failed and the backend's own words,
    // so all three are checked.
    EXPECT_EQ(stored.message(), "PLATFORM_KEYRING_UNAVAILABLE: Failed to store session: the keyring refused the item");
    auto read = read_now();
    ASSERT_TRUE(read.ok()) << read.message();
    expect_holds(*read, old_session);
    EXPECT_EQ(fake->items.size(), items_before);
  }
}

// The single entry is written before the old ones go; if removing them fails,
// the new session is still the one read.
class ClearRefusingKeyring : public FakeKeyring {
 public:
  // Only this call is refused; search, store and clear_without still behave as in the base class.
  // It returns without touching the call counter or the stall.
  Result<bool> clear(const KeyringAttributes&) override { return fail("the keyring refused to delete"); }
};

TEST_F(KeyringTest, OldEntriesThatCannotBeRemovedDoNotHideTheNewSession) {
  auto fake = std::make_shared<ClearRefusingKeyring>();
  set_keyring_backend_for_tests(fake);
  store_five_entry_layout(*fake, std::string(kKeyringService), session_of("old"), false);
  auto fresh = session_of("fresh");
  // The store must report success although clear refuses: the new session is written by then, and
  // an error would tell the caller it was lost.
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(fresh)).ok());
  auto read = read_now();
  ASSERT_TRUE(read.ok()) << read.message();
  expect_holds(*read, fresh);
}

TEST_F(KeyringTest, ASessionEntryThatCannotBeReadIsAnErrorNotASignedOutUser) {
  // In turn: text that is not JSON, JSON that is not an object, a number where the refresh token
  // belongs, and a field given twice.
  const char* records[] = {
      "not json",
      "[\"acc\"]",
      R"({"access_token":"a","refresh_token":7,"user_id":"u","user_email":"","expires_at":"2031-05-04T09:08:07+00:00"})",
      R"({"access_token":"a","access_token":"b","refresh_token":"r","user_id":"u","user_email":"","expires_at":"x"})",
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    auto fake = std::make_shared<FakeKeyring>();
    set_keyring_backend_for_tests(fake);
    // An older session beside it must not be taken instead.
    store_five_entry_layout(*fake, std::string(kKeyringService), session_of("older"), false);
    // Stored straight into the fake, past the code that would write a proper record, under the
    // username of the single entry.
    ASSERT_TRUE(fake->store({{"service", std::string(kKeyringService)}, {"username", "session"}}, "s", record).ok());
    auto read = read_now();
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.message().starts_with("PLATFORM_KEYRING_UNAVAILABLE:")) << read.message();
  }
}

TEST_F(KeyringTest, ALockedKeyringIsAnErrorNotASignedOutUser) {
  auto fake = std::make_shared<FakeKeyring>();
  set_keyring_backend_for_tests(fake);
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(session_of("s"))).ok());
  // Set only after the store, so that there is a session to find. The search then returns it
  // without its secret, and reading that as "no session" would sign the user out.
  fake->locked = true;
  auto read = read_now();
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.message().starts_with("PLATFORM_KEYRING_UNAVAILABLE:")) << read.message();
}

TEST_F(KeyringTest, RemembersWhatItStoredSoReadsNeedNoRoundTrip) {
  auto fake = std::make_shared<FakeKeyring>();
  set_keyring_backend_for_tests(fake);
  auto s = session_of("cached");
  ASSERT_TRUE(runtime::block_on(store_credentials_with_timeout(s)).ok());
  // Taken after the store, whose own calls are not what is being measured.
  int calls = fake->calls;
  for (int i = 0; i < 3; ++i) {
    // Calls the blocking read directly, because read_now() would first forget the remembered
    // session this test is about.
    auto read = read_credentials_blocking();
    ASSERT_TRUE(read.ok());
    expect_holds(*read, s);
  }
  EXPECT_EQ(fake->calls, calls);
}

TEST_F(KeyringTest, ThreeTimeOutsInARowOpenTheBreakerAndASuccessInBetweenResetsIt) {
  auto fake = std::make_shared<FakeKeyring>();
  set_keyring_backend_for_tests(fake);
  const std::string timed_out =
      "PLATFORM_KEYRING_UNAVAILABLE: Keyring read timed out after 5s. On Linux, ensure a secrets service "
      "(gnome-keyring, kwallet) is running.";
  // Longer than the 5 s limit by 600 ms, so the reader gives up first and the fake's call ends a
  // little later.
  fake->stall_ms = 5600;
  // Two time-outs are one short of the three that open the breaker, so the next read still reaches
  // the keyring.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_now().message(), timed_out);
  EXPECT_EQ(keyring_consecutive_timeouts(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the stalled calls drain
  fake->stall_ms = 0;
  // The fake holds no session, yet the read succeeds, and that is enough to set the count back to
  // 0.
  EXPECT_TRUE(read_now().ok());
  EXPECT_EQ(keyring_consecutive_timeouts(), 0u);

  fake->stall_ms = 5600;
  // Had the count not been reset, these would be time-outs three to five and the breaker would
  // open after the first of them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_now().message(), timed_out);
  EXPECT_EQ(keyring_consecutive_timeouts(), 3u);
  // The keyring would answer at once from here on, so the errors below come from the breaker and
  // not from a slow backend.
  fake->stall_ms = 0;
  int calls = fake->calls;
  const std::string open =
      "PLATFORM_KEYRING_UNAVAILABLE: Keyring circuit breaker open — too many consecutive timeouts. Restart the app "
      "to retry.";
  EXPECT_EQ(read_now().message(), open);
  EXPECT_EQ(runtime::block_on(store_credentials_with_timeout(session_of("x"))).message(), open);
  EXPECT_EQ(runtime::block_on(clear_credentials_with_timeout()).message(), open);
  // An unchanged count shows that read, store and clear were all turned away before reaching the
  // backend.
  EXPECT_EQ(fake->calls, calls);
  // Gives calls still asleep in the fake time to end before the test does; the last one has about
  // 600 ms left when its reader gives up.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace quenza::cloud::auth
