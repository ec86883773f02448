// Applying the realtime channel's change notices: which tables are accepted,
// when the full pull runs instead of the board's own pull, and how
// concurrent notices for one board share one pull.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cloud/realtime/remote_change.h"
#include "files/log.h"

namespace quenza::cloud::realtime {
namespace {

// Calls apply_remote_change with pulls that are replaced by Fake, which counts calls, returns
// preset answers and can hold a board pull open until the test releases it. The fixture hands
// these services to the code under test and collects its log lines. Tests of a single notice call
// apply and block for the answer; tests of concurrent notices use start and poll with wait_until
// until the pulls and followers stand where the test needs them. Only then do they release or
// abort a pull, which makes the overlap certain rather than a matter of timing.
model::BoardData board(const std::string& id, int version) {
  model::BoardData d;
  d.board.id = id;
  d.board.name = "Board " + id;
  d.board.syncVersion = version;
  return d;
}

// Services whose pulls the test drives: the board pull waits until released
// (when `hold` is set) and counts its calls.
struct Fake {
  // Atomic because concurrent notices run the pulls on different threads.
  std::atomic<int> targeted{0}, full{0}, in_flight{0}, max_in_flight{0};
  std::mutex mutex;
  std::vector<std::shared_ptr<runtime::Wakeup>> held;
  bool hold = false;
  // Returned for every id, so a pull for b2 also answers with board b1; tests with several boards
  // look at the counts instead.
  TargetedPullOutcome answer = std::optional<model::BoardData>(board("b1", 3));
  Result<void> full_answer = Result<void>();
  Result<std::string> token = std::string("token");

  // Takes the list under the lock but wakes outside it, so the mutex is not held while a resumed
  // pull runs. Pulls that start waiting later need another call.
  void release_all() {
    std::vector<std::shared_ptr<runtime::Wakeup>> w;
    {
      std::lock_guard lock(mutex);
      w.swap(held);
    }
    for (auto& x : w) x->wake();
  }
  std::size_t held_count() {
    std::lock_guard lock(mutex);
    return held.size();
  }

  // The lambdas keep a pointer to this Fake, so it has to outlive the returned services.
  RemotePullServices services() {
    RemotePullServices s;
    s.access_token = [this]() -> runtime::Task<Result<std::string>> { co_return token; };
    // The fake pulls ignore the client, so nothing connects to this address.
    s.client = []() -> Result<CloudClient> { return make_cloud_client("http://127.0.0.1:9", "key"); };
    s.targeted_pull = [this](const shell::CommandRequest&, CloudClient, std::string,
                             std::string) -> runtime::Task<TargetedPullOutcome> {
      ++targeted;
      int now = ++in_flight;
      // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends once
      // seen is at least now: with a maximum of 1 and a second pull entering, now is 2 and 2 is
      // stored.
      for (int seen = max_in_flight; now > seen && !max_in_flight.compare_exchange_weak(seen, now);) {
      }
      if (hold) {
        auto w = std::make_shared<runtime::Wakeup>();
        {
          // The inner scope frees the lock before the co_await; held across it, held_count and
          // release_all would block for as long as the pull waits.
          std::lock_guard lock(mutex);
          held.push_back(w);
        }
        co_await w->wait();
      }
      --in_flight;
      co_return answer;
    };
    s.full_pull = [this](const shell::CommandRequest&) -> runtime::Task<Result<void>> {
      ++full;
      co_return full_answer;
    };
    return s;
  }
};

class RemoteChange : public ::testing::Test {
 protected:
  void SetUp() override {
    old_sink = files::log::set_sink([this](files::log::Level, std::string_view, std::string_view m) {
      // Log lines can come from the threads that start creates, hence the lock.
      std::lock_guard lock(log_mutex);
      logs.emplace_back(m);
    });
  }
  void TearDown() override { files::log::set_sink(old_sink); }
  TargetedPullOutcome apply(const std::string& table, const std::string& id) {
    return runtime::block_on(apply_remote_change(services, request, table, id));
  }
  bool logged(std::string_view needle) {
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  // Runs apply on the runtime; answers when it is done.
  std::shared_ptr<std::optional<TargetedPullOutcome>> start(const std::string& id) {
    auto out = std::make_shared<std::optional<TargetedPullOutcome>>();
    std::thread([this, id, out] { *out = apply("boards", id); }).detach();
    return out;
  }
  template <class P>
  void wait_until(P p) {
    // Gives up after about 10 seconds (2000 times 5 ms) without reporting it, so callers check the
    // condition again afterwards.
    for (int i = 0; i < 2000 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  Fake fake;
  // Built from fake, which therefore has to be declared before it.
  RemotePullServices services = fake.services();
  shell::CommandRequest request;
  std::mutex log_mutex;
  std::vector<std::string> logs;
  files::log::Sink old_sink;
};

TEST_F(RemoteChange, OnlyTheTwoTablesAreAcceptedExactlyAsWritten) {
  for (const char* table : {"Boards", "board", " boards", "elements ", "ELEMENTS", ""}) {
    auto r = apply(table, "b1");
    ASSERT_FALSE(r.ok()) << table;
    EXPECT_EQ(r.message(), std::string("apply_remote_change: unsupported table '") + table +
                               R"('. Allowed: ["boards", "elements"])");
  }
  EXPECT_EQ(fake.targeted + fake.full, 0) << "a refused table pulls nothing";
  for (const char* table : {"boards", "elements"}) {
    auto r = apply(table, "b1");
    ASSERT_TRUE(r.ok()) << r.message();
    // The result has two layers: ok says the command succeeded, and the optional inside says
    // whether there is a board to apply.
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->board.id, "b1");
  }
  EXPECT_EQ(fake.targeted, 2);
  EXPECT_EQ(fake.full, 0);
}

TEST_F(RemoteChange, TheFullPullRunsForAnEmptyIdAndWhenTheBoardPullFails) {
  auto empty = apply("elements", "");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(*empty) << "the full pull answers null";
  EXPECT_EQ(fake.targeted, 0);
  EXPECT_EQ(fake.full, 1);

  fake.answer = Error("invalid board id");
  // A single space is not an empty id, so the board pull is tried first and its error leads to the
  // full pull. The same space explains the two blanks after "boards/" in the log line.
  auto fell_back = apply("boards", " ");
  ASSERT_TRUE(fell_back.ok());
  EXPECT_FALSE(*fell_back);
  EXPECT_EQ(fake.full, 2);
  EXPECT_TRUE(logged("apply_remote_change: targeted pull for boards/  failed (invalid board id), falling back to "
                     "sync_from_cloud"));

  fake.full_answer = Error("Sync already in progress or individual boards are being synced");
  // The board pull still answers with an error here, so the full pull runs and its own error
  // becomes the answer.
  EXPECT_EQ(apply("boards", "b1").message(), "Sync already in progress or individual boards are being synced");

  // No board at all is not a failure: nothing is applied and no full pull runs.
  fake.answer = std::optional<model::BoardData>{};
  auto none = apply("boards", "gone");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // One full pull for the empty id and two after failed board pulls; the missing board added none.
  EXPECT_EQ(fake.full, 3);
}

TEST_F(RemoteChange, WithoutATokenTheCommandFailsAndDoesNotFallBack) {
  fake.token = Error("Not authenticated. Please sign in.");
  EXPECT_EQ(apply("boards", "b1").message(), "Not authenticated. Please sign in.");
  EXPECT_EQ(fake.targeted + fake.full, 0);
}

TEST_F(RemoteChange, ConcurrentNoticesForOneBoardShareOnePullAndOtherBoardsRunBeside) {
  fake.hold = true;
  auto first = start("b1");
  // The first pull must be under way before the second notice starts, so that it is clear which of
  // them leads.
  wait_until([&] { return fake.held_count() == 1; });
  auto second = start("b1");
  auto other = start("b2");
  // Two held pulls and one waiting follower prove that the second b1 notice joined the first
  // instead of pulling. Releasing earlier could let the flight end before it joined.
  wait_until([&] { return fake.held_count() == 2 && remote_pull_followers_waiting() == 1; });
  EXPECT_EQ(fake.targeted, 2) << "one pull for b1, one for b2";
  EXPECT_EQ(fake.max_in_flight, 2) << "different boards pull in parallel";
  fake.release_all();
  wait_until([&] { return first->has_value() && second->has_value() && other->has_value(); });
  ASSERT_TRUE(first->has_value() && second->has_value());
  ASSERT_TRUE(first->value().ok() && second->value().ok());
  EXPECT_EQ(*first->value(), *second->value()) << "the follower gets an equal copy";
  EXPECT_EQ(remote_pull_flights_in_progress(), 0u);

  // After the flight ended, a new notice pulls afresh.
  fake.hold = false;
  ASSERT_TRUE(apply("boards", "b1").ok());
  // The two held pulls and this new one: a finished flight is not kept as a cache.
  EXPECT_EQ(fake.targeted, 3);
}

TEST_F(RemoteChange, AFollowerWhoseLeaderWentAwayPullsForItself) {
  fake.hold = true;
  // The lambda captures nothing and takes pointers as parameters, because parameters are copied
  // into the coroutine's frame. Captures would stay in the temporary lambda, which is gone once
  // this statement ends.
  auto leader = runtime::spawn_abortable(
      [](const RemotePullServices* services, const shell::CommandRequest* request) -> runtime::Task<void> {
        (void)co_await apply_remote_change(*services, *request, "boards", "b1");
      }(&services, &request));
  wait_until([&] { return fake.held_count() == 1; });
  auto follower = start("b1");
  wait_until([&] { return remote_pull_followers_waiting() == 1; });
  leader.abort();
  wait_until([&] { return leader.finished(); });
  EXPECT_EQ(remote_pull_flights_in_progress(), 0u) << "the leader's entry went with it";
  // The aborted leader's wakeup stays in the list, so a count of 2 means the follower has started
  // a pull of its own.
  wait_until([&] { return fake.held_count() == 2; });
  EXPECT_EQ(fake.targeted, 2) << "the follower ran its own pull";
  fake.release_all();
  wait_until([&] { return follower->has_value(); });
  ASSERT_TRUE(follower->has_value());
  EXPECT_TRUE(follower->value().ok());
}

}  // namespace
}  // namespace quenza::cloud::realtime
