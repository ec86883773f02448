#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace quenza::runtime {
namespace {

TEST(RuntimeBlockingPool, RunsOffTheWorkerThreadsAndResumesOnOne) {
  struct Seen {
    bool work_on_blocking = false;
    bool work_on_worker = true;
    bool after_on_worker = false;
    int value = 0;
  };
  Seen seen = block_on([]() -> Task<Seen> {
    Seen s;
    s.value = co_await run_blocking([&s] {
      s.work_on_blocking = on_blocking_thread();
      s.work_on_worker = on_worker_thread();
      return 42;
    });
    s.after_on_worker = on_worker_thread();
    co_return s;
  }());
  EXPECT_TRUE(seen.work_on_blocking);
  EXPECT_FALSE(seen.work_on_worker);
  EXPECT_TRUE(seen.after_on_worker);
  EXPECT_EQ(seen.value, 42);
}

TEST(RuntimeBlockingPool, RethrowsTheFunctionsExceptionInTheTask) {
  std::string caught = block_on([]() -> Task<std::string> {
    try {
      co_await run_blocking([] { throw std::runtime_error("disk on fire"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no exception");
  }());
  EXPECT_EQ(caught, "disk on fire");
}

TEST(RuntimeBlockingPool, TimeoutStopsWaitingButNotTheWork) {
  // The work waits for a signal that comes only after the caller gave up, so
  // the outcome does not depend on how fast anything runs.
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<int>>();
  std::shared_future<void> gate = release->get_future().share();
  auto result = block_on([](std::shared_future<void> gate, std::shared_ptr<std::promise<int>> finished)
                             -> Task<std::optional<int>> {
    auto work = [gate, finished] {
      gate.wait();
      finished->set_value(7);
      return 7;
    };
    co_return co_await run_blocking_for(std::move(work), std::chrono::milliseconds(1));
  }(gate, finished));
  EXPECT_FALSE(result.has_value());
  release->set_value();
  EXPECT_EQ(finished->get_future().get(), 7);

  auto quick = block_on([]() -> Task<std::optional<int>> {
    co_return co_await run_blocking_for([] { return 5; }, std::chrono::hours(1));
  }());
  EXPECT_EQ(quick, 5);
}

TEST(RuntimeSpawn, AnExceptionInATaskDoesNotEndTheProcess) {
  spawn_detached([]() -> Task<void> {
    throw std::runtime_error("handler blew up");
    co_return;
  }(), "test task");
  // The runtime still runs tasks afterwards (on every worker, eventually).
  for (int i = 0; i < 32; ++i) {
    int v = block_on([]() -> Task<int> {
      co_await sleep_for(std::chrono::milliseconds(0));
      co_return 1;
    }());
    EXPECT_EQ(v, 1);
  }
}

TEST(RuntimeSpawn, APlainHandlerThatThrowsDoesNotTakeItsThreadDown) {
  // More throwing handlers than there are worker threads: each thread must
  // survive its exception for the runtime to answer afterwards.
  for (int i = 0; i < 64; ++i)
    boost::asio::post(io_context(), [] { throw std::runtime_error("posted handler failed"); });
  for (int i = 0; i < 64; ++i) {
    int v = block_on([]() -> Task<int> { co_return 2; }());
    EXPECT_EQ(v, 2);
  }
}

TEST(RuntimeSpawn, BlockOnFromAWorkerIsRefused) {
  bool refused = block_on([]() -> Task<bool> {
    try {
      block_on([]() -> Task<void> { co_return; }());
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  }());
  EXPECT_TRUE(refused);
}

// A promise shared with the task that fulfils it: the test may wake and
// finish while set_value is still returning on the worker thread.
template <class T>
using Shared = std::shared_ptr<std::promise<T>>;
template <class T>
Shared<T> shared_promise() {
  return std::make_shared<std::promise<T>>();
}

// Where a value a spawned task owned was let go: whether its spawner had
// already gone on past spawn_detached, and on which thread.
struct LetGo {
  bool spawner_went_on = false;
  std::thread::id thread;
};
class Witness {
 public:
  Witness(std::shared_ptr<std::atomic<bool>> spawner_went_on, Shared<LetGo> seen)
      : spawner_went_on_(std::move(spawner_went_on)), seen_(std::move(seen)) {}
  ~Witness() { seen_->set_value({spawner_went_on_->load(), std::this_thread::get_id()}); }

 private:
  std::shared_ptr<std::atomic<bool>> spawner_went_on_;
  Shared<LetGo> seen_;
};

Task<void> hold_then_yield(std::unique_ptr<Witness>) { co_await yield_now(); }

TEST(RuntimeSpawn, ATaskThatYieldsFirstDoesNotHoldItsSpawner) {
  // A task spawned from a worker runs there until its first wait: one that
  // yields first must not free what it owns before its spawner goes on (a
  // command's answer waits behind that spawner).
  auto seen = shared_promise<LetGo>();
  auto went_on = std::make_shared<std::atomic<bool>>(false);
  const std::thread::id spawner = block_on([](std::shared_ptr<std::atomic<bool>> went_on,
                                              Shared<LetGo> seen) -> Task<std::thread::id> {
    spawn_detached(hold_then_yield(std::make_unique<Witness>(went_on, seen)), "holding a value");
    went_on->store(true);
    co_return std::this_thread::get_id();
  }(went_on, seen));
  const LetGo let_go = seen->get_future().get();
  EXPECT_TRUE(let_go.spawner_went_on || let_go.thread != spawner)
      << "the value was freed on its spawner's thread before spawn_detached returned";
}

Task<void> acquire_into(std::shared_ptr<FifoSemaphore> sem, std::size_t count, Shared<SemaphorePermit> out) {
  out->set_value(co_await sem->acquire(count));
}

TEST(FifoSemaphoreTest, ABigRequestIsNotOvertakenByALaterSmallOne) {
  auto sem = std::make_shared<FifoSemaphore>(3);
  auto held = sem->try_acquire(2);  // 1 left
  ASSERT_TRUE(held);
  auto big = shared_promise<SemaphorePermit>();
  auto small = shared_promise<SemaphorePermit>();
  spawn_detached(acquire_into(sem, 3, big));
  while (sem->waiting() < 1) std::this_thread::yield();
  // One permit is free, but the small request came second.
  spawn_detached(acquire_into(sem, 1, small));
  while (sem->waiting() < 2) std::this_thread::yield();
  EXPECT_EQ(sem->available(), 1u);
  EXPECT_FALSE(sem->try_acquire(1).has_value());

  held->release();
  SemaphorePermit b = big->get_future().get();
  EXPECT_EQ(b.count(), 3u);
  EXPECT_EQ(sem->waiting(), 1u);
  b.release();
  SemaphorePermit s = small->get_future().get();
  EXPECT_EQ(s.count(), 1u);
  s.release();
  EXPECT_EQ(sem->available(), 3u);
}

TEST(FifoSemaphoreTest, ALaterSmallRequestWaitsBehindAnEarlierOneThatDoesNotFitYet) {
  auto sem = std::make_shared<FifoSemaphore>(2);
  auto held = sem->try_acquire(2);
  ASSERT_TRUE(held);
  // Queued while nothing is free: a (2), b (1), c (2), d (1).
  const std::size_t counts[] = {2, 1, 2, 1};
  std::vector<Shared<SemaphorePermit>> permits;
  for (std::size_t i = 0; i < 4; ++i) {
    permits.push_back(shared_promise<SemaphorePermit>());
    spawn_detached(acquire_into(sem, counts[i], permits[i]));
    while (sem->waiting() < i + 1) std::this_thread::yield();
  }
  held->release();
  auto a = permits[0]->get_future().get();
  EXPECT_EQ(sem->waiting(), 3u);
  a.release();  // 2 free: b takes 1; c needs 2 and waits, and d must not pass it
  auto b = permits[1]->get_future().get();
  EXPECT_EQ(sem->waiting(), 2u);
  EXPECT_EQ(sem->available(), 1u);
  EXPECT_FALSE(sem->try_acquire(1).has_value());  // nobody jumps the queue
  b.release();
  auto c = permits[2]->get_future().get();
  EXPECT_EQ(sem->waiting(), 1u);
  c.release();
  auto d = permits[3]->get_future().get();
  EXPECT_EQ(d.count(), 1u);
  EXPECT_EQ(sem->waiting(), 0u);
  d.release();
  EXPECT_EQ(sem->available(), 2u);
}

TEST(FifoSemaphoreTest, ARequestLargerThanTheSemaphoreIsRefused) {
  FifoSemaphore sem(5);
  bool refused = block_on([](FifoSemaphore& sem) -> Task<bool> {
    try {
      co_await sem.acquire(6);
    } catch (const std::invalid_argument&) {
      co_return true;
    }
    co_return false;
  }(sem));
  EXPECT_TRUE(refused);
  EXPECT_EQ(sem.available(), 5u);
}

Task<void> drain(std::shared_ptr<Channel<int>> ch, Shared<std::vector<int>> got) {
  std::vector<int> seen;
  while (auto v = co_await ch->receive()) seen.push_back(*v);
  got->set_value(seen);
}

TEST(ChannelTest, DeliversInOrderAndEndsAfterCloseOnceDrained) {
  auto ch = std::make_shared<Channel<int>>();
  EXPECT_EQ(ch->try_send(1), SendStatus::sent);
  EXPECT_EQ(ch->try_send(2), SendStatus::sent);
  auto got = shared_promise<std::vector<int>>();
  spawn_detached(drain(ch, got));
  EXPECT_EQ(ch->try_send(3), SendStatus::sent);
  ch->close();
  EXPECT_EQ(ch->try_send(4), SendStatus::closed);
  EXPECT_EQ(got->get_future().get(), (std::vector<int>{1, 2, 3}));
}

TEST(ChannelTest, BoundedChannelRefusesWhenFull) {
  Channel<std::string> ch(2);
  EXPECT_EQ(ch.try_send("a"), SendStatus::sent);
  EXPECT_EQ(ch.try_send("b"), SendStatus::sent);
  EXPECT_EQ(ch.try_send("c"), SendStatus::full);
  auto first = block_on(ch.receive());
  EXPECT_EQ(first, "a");
  EXPECT_EQ(ch.try_send("c"), SendStatus::sent);
}

TEST(WakeupTest, AWakeBeforeTheWaitIsNotLost) {
  Wakeup w;
  w.wake();
  block_on(w.wait());
  EXPECT_TRUE(w.woken());
}

}  // namespace
}  // namespace quenza::runtime

namespace quenza::runtime {
namespace {

// Fulfils its promise when the task's frame goes away, however it ended.
struct SignalOnExit {
  std::shared_ptr<std::promise<void>> done;
  ~SignalOnExit() { done->set_value(); }
};

Task<void> wait_forever(std::shared_ptr<Channel<int>> ch, std::shared_ptr<std::promise<void>> done,
                        std::shared_ptr<std::atomic<int>> after) {
  SignalOnExit guard{done};
  co_await ch->receive();
  ++*after;
}

Task<void> sleep_long(std::shared_ptr<std::promise<void>> done, std::shared_ptr<std::atomic<int>> after) {
  SignalOnExit guard{done};
  co_await sleep_for(std::chrono::hours(24));
  ++*after;
}

Task<void> acquire_then_count(std::shared_ptr<FifoSemaphore> sem, std::shared_ptr<std::promise<void>> done,
                              std::shared_ptr<std::atomic<int>> got) {
  SignalOnExit guard{done};
  auto permit = co_await sem->acquire(1);
  ++*got;
}

TEST(AbortableTask, AbortEndsAPendingWaitAndSkipsTheRestOfTheTask) {
  auto ch = std::make_shared<Channel<int>>();
  auto done1 = std::make_shared<std::promise<void>>();
  auto done2 = std::make_shared<std::promise<void>>();
  auto after = std::make_shared<std::atomic<int>>(0);
  AbortHandle reader = spawn_abortable(wait_forever(ch, done1, after));
  AbortHandle sleeper = spawn_abortable(sleep_long(done2, after));
  reader.abort();
  sleeper.abort();
  done1->get_future().get();
  done2->get_future().get();
  EXPECT_EQ(after->load(), 0);
  // A later value finds nobody waiting; the channel still works.
  EXPECT_EQ(ch->try_send(1), SendStatus::sent);
  EXPECT_EQ(block_on(ch->receive()), 1);
}

TEST(AbortableTask, AnAbortedSemaphoreWaiterLeavesTheQueueWithoutTakingPermits) {
  auto sem = std::make_shared<FifoSemaphore>(1);
  auto held = sem->try_acquire(1);
  ASSERT_TRUE(held);
  auto first_done = std::make_shared<std::promise<void>>();
  auto second_done = std::make_shared<std::promise<void>>();
  auto got = std::make_shared<std::atomic<int>>(0);
  AbortHandle first = spawn_abortable(acquire_then_count(sem, first_done, got));
  while (sem->waiting() < 1) std::this_thread::yield();
  spawn_detached(acquire_then_count(sem, second_done, got));
  while (sem->waiting() < 2) std::this_thread::yield();
  first.abort();
  first_done->get_future().get();
  EXPECT_EQ(sem->waiting(), 1u);
  held->release();  // goes to the second waiter, not the aborted one
  second_done->get_future().get();
  EXPECT_EQ(got->load(), 1);
  EXPECT_EQ(sem->available(), 1u);
}

}  // namespace
}  // namespace quenza::runtime

namespace quenza::runtime {
namespace {

Task<int> value_after_wait(std::shared_ptr<Channel<int>> ch) {
  auto v = co_await ch->receive();
  co_return v.value_or(-1);
}

TEST(WithTimeout, GivesTheResultInTimeOrNothingAfterAbortingTheTask) {
  auto ready = std::make_shared<Channel<int>>();
  ready->try_send(5);
  auto in_time = block_on([](std::shared_ptr<Channel<int>> ch) -> Task<std::optional<int>> {
    co_return co_await with_timeout(value_after_wait(ch), std::chrono::hours(1));
  }(ready));
  EXPECT_EQ(in_time, 5);

  // Nothing ever arrives: the wait is aborted when the time is up.
  auto never = std::make_shared<Channel<int>>();
  auto late = block_on([](std::shared_ptr<Channel<int>> ch) -> Task<std::optional<int>> {
    co_return co_await with_timeout(value_after_wait(ch), std::chrono::milliseconds(1));
  }(never));
  EXPECT_EQ(late, std::nullopt);
  // The aborted receive left no one behind to swallow a value.
  never->try_send(9);
  EXPECT_EQ(block_on(never->receive()), 9);
}

}  // namespace
}  // namespace quenza::runtime
