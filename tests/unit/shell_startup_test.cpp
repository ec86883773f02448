// Start-up: the environment, what is registered with the shell and in which
// order, the page-load hook and the setup hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "cloud/realtime_socket/realtime_sockets.h"
#include "export/export_authorizations.h"
#include "app/app_setup.h"
#include "app/run.h"
#include "shell_test_support.h"
#include "window_shape/see_through_mode.h"
#include "window_state/window_tracker.h"

namespace quenza::lib {
namespace {

using shell_testing::FakeShellApp;

// An environment variable set (or unset) for a test, and put back as it was.
class ScopedVariable {
 public:
  // The value is copied into a string because later setenv or unsetenv calls may invalidate the
  // pointer getenv returned. An unset variable leaves saved_ empty, which is a different state
  // from a variable set to the empty string.
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  // Restoring goes through set, so a variable that was absent at construction is removed again
  // rather than left behind as an empty one.
  ~ScopedVariable() { set(saved_); }
  // A copy would put the saved value back a second time, at the end of its own lifetime, so
  // copying is ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  // It is const because it changes the process environment, not the object: saved_ keeps the
  // original value however often a test calls this. The overwrite flag 1 matters in loops, since
  // with 0 setenv would leave the value of the previous case in place.
  void set(const std::optional<std::string>& value) const {
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> saved_;
};

// prepare_environment sets both; each test puts both back.
struct PreparedVariables {
  ScopedVariable dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER"};
  ScopedVariable tunables{"GLIBC_TUNABLES"};
};

// Present means set at all, not set to something useful: an empty value stays empty and "0" stays
// "0". Only the unset case ends up as "1".
TEST(PrepareEnvironment, SetsTheDmabufSwitchOnlyWhenAbsent) {
  constexpr const char* kName = "WEBKIT_DISABLE_DMABUF_RENDERER";
  PreparedVariables restore;
  struct Case {
    std::optional<std::string> given;
    std::string expected;
  } cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"", ""}, {"1", "1"}};
  for (const auto& c : cases) {
    // Each case has to set its own starting value, because the previous prepare_environment call
    // may have left the variable changed.
    restore.dmabuf.set(c.given);
    ASSERT_TRUE(app::prepare_environment().ok());
    const char* now = std::getenv(kName);
    // This has to stop the test on null, as building a std::string from a null pointer on the next
    // line is undefined.
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), c.expected);
  }
}

// GLIBC_TUNABLES is a colon-separated list, so the setting is appended to what is there:
// "glibc.malloc.arena_max=2" becomes
// "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072". An empty value counts like an
// unset one here and must not produce a leading colon.
TEST(PrepareEnvironment, GivesSpawnedProcessesAFixedMmapThresholdKeepingTheUsersTunables) {
  constexpr const char* kName = "GLIBC_TUNABLES";
  // 131072 bytes is 128 KiB. Setting the threshold explicitly also stops glibc from raising it
  // while a process runs.
  const std::string ours = "glibc.malloc.mmap_threshold=131072";
  struct Case {
    std::optional<std::string> given;
    std::string expected;
  } cases[] = {
      {std::nullopt, ours},
      {"", ours},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:" + ours},
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0",
       "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:" + ours},
      // A threshold the user chose is kept, and a second start adds nothing.
      {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
      {"glibc.malloc.arena_max=4:" + ours, "glibc.malloc.arena_max=4:" + ours},
  };
  PreparedVariables restore;
  for (const auto& c : cases) {
    restore.tunables.set(c.given);
    ASSERT_TRUE(app::prepare_environment().ok());
    const char* now = std::getenv(kName);
    // The placeholder lets a failure message tell the unset case from the empty one.
    ASSERT_NE(now, nullptr) << c.given.value_or("(unset)");
    EXPECT_EQ(std::string(now), c.expected) << c.given.value_or("(unset)");
  }
}

// The builder stores a registration failure instead of throwing it, so error() is checked to be
// empty first; that ties the error found at the end to the duplicate registration.
TEST(AppBuilder, RegistersServicesInOrderAndBothSharedStates) {
  auto builder = app::make_app_builder();
  EXPECT_FALSE(builder.error().has_value());
  std::vector<std::string> names;
  for (const auto& s : builder.services()) names.push_back(s.name);
  // The comparison is exact in order and length, and the index 4 used below relies on it: counting
  // from 0, that is "opener".
  EXPECT_EQ(names, (std::vector<std::string>{"updater", "process", "clipboard-manager", "fs",
                                             "opener", "dialog"}));
  // The opener brings its link script; nothing else adds one yet.
  EXPECT_EQ(builder.services()[4].page_scripts.size(), 1u);
  EXPECT_EQ(builder.page_load_hooks().size(), 1u);
  EXPECT_EQ(builder.window_listeners().size(), 1u);
  EXPECT_TRUE(builder.setup_hook());
  EXPECT_TRUE(builder.command_handler());
  EXPECT_TRUE(builder.state()->try_get<export_file::ExportAuthorizations>());
  EXPECT_TRUE(builder.state()->try_get<cloud::RealtimeSockets>());

  // States are looked up by type, so a second RealtimeSockets is refused even though it is a
  // different object. The message names the type so that the clash can be found.
  builder.manage(std::make_shared<cloud::RealtimeSockets>());
  ASSERT_TRUE(builder.error().has_value());
  EXPECT_NE(builder.error()->find("quenza::cloud::RealtimeSockets"), std::string::npos) << *builder.error();
}

// Two open sockets whose tasks count their aborts and whose queues count
// their closes.
struct SocketProbe {
  // The callbacks made in open capture this, so a probe must stay at its address for as long as a
  // handle could still run them.
  std::atomic<int> aborted{0}, closed{0};
  void open(cloud::RealtimeSockets& sockets, std::uint32_t id) {
    // The map is shared state guarded by its own mutex. emplace doesn't replace an existing entry,
    // so each call needs an id that isn't in the map.
    std::lock_guard lock(sockets.mutex);
    sockets.sockets.emplace(id, cloud::RealtimeSocketHandle([this] { ++aborted; }, [this] { ++closed; }));
  }
};

// The hook needs both the label "main" and the Started event. Each of the first two calls misses
// just one of these, so neither may touch the sockets.
TEST(PageLoadHook, ClosesEverySocketOnlyWhenTheMainWebviewStartsLoading) {
  auto app = std::make_shared<FakeShellApp>();
  auto sockets = std::make_shared<cloud::RealtimeSockets>();
  // The test keeps its own pointer to the registered object, which is how it sees what the hook
  // did to the map.
  ASSERT_TRUE(app->state().manage(sockets));
  SocketProbe probe;
  probe.open(*sockets, 1);
  probe.open(*sockets, 2);

  app::reset_on_page_load(*app, {"main", 1}, {shell::PageLoadEvent::Finished, "quenza://localhost/"});
  app::reset_on_page_load(*app, {"other", 2}, {shell::PageLoadEvent::Started, "quenza://localhost/"});
  EXPECT_EQ(sockets->sockets.size(), 2u);
  EXPECT_EQ(probe.aborted, 0);

  app::reset_on_page_load(*app, {"main", 1}, {shell::PageLoadEvent::Started, "quenza://localhost/"});
  EXPECT_TRUE(sockets->sockets.empty());
  EXPECT_EQ(probe.aborted, 2);
  EXPECT_EQ(probe.closed, 2);

  // A second load finds only what was opened in between; none is fine too.
  probe.open(*sockets, 3);
  // The first call closes socket 3 and takes the count from 2 to 3; the second finds an empty map
  // and leaves it at 3.
  app::reset_on_page_load(*app, {"main", 1}, {shell::PageLoadEvent::Started, "quenza://localhost/"});
  app::reset_on_page_load(*app, {"main", 1}, {shell::PageLoadEvent::Started, "quenza://localhost/"});
  EXPECT_EQ(probe.aborted, 3);
  EXPECT_TRUE(sockets->sockets.empty());
}

// The hook has to cope with a missing state, and it must not register one as a side effect.
TEST(PageLoadHook, WithoutRealtimeSocketsRegisteredDoesNothingElse) {
  auto app = std::make_shared<FakeShellApp>();
  app::reset_on_page_load(*app, {"main", 1}, {shell::PageLoadEvent::Started, "quenza://localhost/"});
  EXPECT_FALSE(app->state().try_get<cloud::RealtimeSockets>());
}

// The random number keeps concurrent and repeated runs out of each other's folders.
std::filesystem::path scratch_dir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("quenza-setup-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The setup hook starts the process-wide logger, which starts once per
// process, so each case runs in a child process of its own.
TEST(SetupHookDeathTest, CreatesRegistersAndShowsTheMainWindow) {
  // This style runs the test binary anew for the child instead of only forking, which suits code
  // that starts threads. googletest restores its flags after each test, so every death test here
  // sets it again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dir = scratch_dir();
  // The child runs the test body from its start, so dir in there is a folder it made itself.
  // Failed expectations in the child wouldn't reach the parent, so all conditions are folded into
  // one exit code.
  EXPECT_EXIT(
      {
        FakeShellApp app(config::build_generated_context(), dir);
        auto result = app::app_setup(app);
        bool good = result.ok() && app.created == std::vector<std::string>{"main"} &&
                    app.shown == std::vector<std::string>{"main"} &&
                    app.state().try_get<window_state::WindowTracker>() &&
                    app.state().try_get<window_shape::SeeThroughMode>() &&
                    *app.state().try_get<window_shape::SeeThroughMode>() ==
                        window_shape::SeeThroughMode::Shape &&
                    std::filesystem::exists(dir / "logs" / "Quenza.log");
        std::exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(dir);
}

// Renaming the first window entry leaves the context without "main". The hook must then fail with
// a message that says so, before any window is created and before a WindowTracker is registered.
TEST(SetupHookDeathTest, WithoutAMainEntryFailsBeforeRegisteringTheTracker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dir = scratch_dir();
  EXPECT_EXIT(
      {
        auto ctx = config::build_generated_context();
        ctx.windows[0].label = "other";
        FakeShellApp app(std::move(ctx), dir);
        auto result = app::app_setup(app);
        bool good = !result.ok() && result.message().find("no \"main\" window") != std::string::npos &&
                    app.created.empty() && !app.state().try_get<window_state::WindowTracker>();
        std::exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(dir);
}

// With an empty data folder the fake's app_data_dir and app_log_dir both return errors. The hook
// must pass the failure on rather than open a window without a log.
TEST(SetupHookDeathTest, FailsWhenLoggingCannotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeShellApp app(config::build_generated_context(), {});
        auto result = app::app_setup(app);
        std::exit(!result.ok() && app.created.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quenza::lib
