// The process-wide task runtime: worker threads that run the command tasks and
// background tasks (C++20 coroutines on Boost.Asio), a separate blocking pool
// for file and keyring work, and the few primitives tasks share (timers,
// channels, a FIFO semaphore).
//
// Only <boost/asio/awaitable.hpp> is included here so that every file that
// writes a task does not pay for all of Asio; the machinery is in the .cpp
// files of this folder.
//
// Compiler trap (g++ 12): a temporary of aggregate type with a non-trivial
// destructor -- a lambda that captures a std::string or shared_ptr by value,
// or a struct built with braces -- created in the same full-expression as a
// co_await is destroyed twice. Capture by reference in lambdas handed to
// run_blocking (the task waits for them, so references stay valid), or name
// the object in a statement of its own before the co_await:
//   co_await run_blocking([&] { return read_file(path); });      // fine
//   auto job = [path] { return read_file(path); };
//   co_await run_blocking(std::move(job));                        // fine
//   co_await run_blocking([path] { return read_file(path); });    // double free
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace boost::asio {
class io_context;
}

namespace quenza::runtime {

template <class T = void>
using Task = boost::asio::awaitable<T>;

using Duration = std::chrono::steady_clock::duration;

// The worker threads' io_context. Created on first use (with its threads) and
// kept until the process ends; sockets and timers of long-lived tasks live on
// it.
boost::asio::io_context& io_context();

// Runs `task` on the worker threads and returns at once; nothing waits for it
// and nothing cancels it. An exception that escapes the task is logged under
// `what` and goes no further.
void spawn_detached(Task<void> task, std::string what = "task");

// A task that can be stopped from outside (a realtime socket's reader, for
// example). abort() is thread-safe and does not wait: the task's pending or
// next wait (sleep_for, Wakeup, Channel::receive, FifoSemaphore::acquire, any
// Asio operation) ends by throwing boost::system::system_error with
// operation_aborted, which unwinds the task quietly. Blocking-pool work that
// has already started runs to its end first.
class AbortHandle {
 public:
  AbortHandle() = default;
  void abort() const;
  bool finished() const;

 private:
  friend AbortHandle spawn_abortable(Task<void> task, std::string what);
  struct State;
  std::shared_ptr<State> state_;
};

AbortHandle spawn_abortable(Task<void> task, std::string what = "task");

// Waits on the current task's executor without holding a thread.
Task<void> sleep_for(Duration duration);

// Puts the calling task at the back of the worker threads' queue: it goes on
// after the work already queued, on whichever worker is free. A task spawned
// from a worker thread runs on that thread up to its first wait before
// spawn_detached returns; one that begins with this lets its spawner go on at
// once (freeing a large value off the road of an answer, for example).
Task<void> yield_now();

// True on one of the runtime's worker threads / blocking-pool threads.
bool on_worker_thread();
bool on_blocking_thread();

namespace detail {
// Runs `work` on the blocking pool and resumes the caller on its own executor.
Task<void> run_on_blocking_pool(std::function<void()> work);
// The same, but stops waiting after `timeout`; the work itself goes on to its
// end in the pool. True when it finished in time.
Task<bool> run_on_blocking_pool_for(std::function<void()> work, Duration timeout);
void block_on_erased(Task<void> task);
// True when `task` ended within `timeout`; otherwise it is aborted (its
// pending wait throws operation_aborted) and awaited to its end first.
Task<bool> run_with_timeout(Task<void> task, Duration timeout);
}  // namespace detail

// co_await run_blocking([&] { return read_file(path); }) runs the function on
// the blocking pool, so file and keyring work never holds a worker thread.
// Exceptions thrown by the function are rethrown in the awaiting task.
template <class F>
Task<std::invoke_result_t<F>> run_blocking(F work) {
  using R = std::invoke_result_t<F>;
  std::exception_ptr failure;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_on_blocking_pool([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<R> result;
    co_await detail::run_on_blocking_pool([&] {
      try {
        // Built in place from work()'s answer, with no temporary between: g++ 12
        // takes the free of a moved-from temporary's buffer for a free of a
        // stack object (-Wfree-nonheap-object).
        struct Made {
          F& work;
          operator R() const { return work(); }
        };
        result.emplace(Made{work});
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

// Like run_blocking, but gives up waiting after `timeout` and answers nothing
// (the function still runs to its end in the pool and its result is dropped).
// Used where a call can hang, such as the keyring.
template <class F>
Task<std::optional<std::invoke_result_t<F>>> run_blocking_for(F work, Duration timeout)
  requires(!std::is_void_v<std::invoke_result_t<F>>)
{
  using R = std::invoke_result_t<F>;
  struct Slot {
    std::mutex mutex;
    std::optional<R> result;
    std::exception_ptr failure;
  };
  // Shared, not on the frame: after a timeout the work outlives this task.
  auto slot = std::make_shared<Slot>();
  // Named, not a temporary inside the co_await (see the note at the top).
  std::function<void()> job = [slot, work = std::move(work)]() mutable {
    try {
      auto value = work();
      std::lock_guard lock(slot->mutex);
      slot->result.emplace(std::move(value));
    } catch (...) {
      std::lock_guard lock(slot->mutex);
      slot->failure = std::current_exception();
    }
  };
  bool finished = co_await detail::run_on_blocking_pool_for(std::move(job), timeout);
  if (!finished) co_return std::nullopt;
  std::lock_guard lock(slot->mutex);
  if (slot->failure) std::rethrow_exception(slot->failure);
  co_return std::move(slot->result);
}

// Awaits `task` for at most `timeout`: its result, or nothing when the time
// ran out, in which case the task was aborted (see AbortHandle) and has
// ended. Exceptions of the task are rethrown. Used for connect timeouts.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> task, Duration timeout) {
  std::optional<T> result;
  auto wrapped = [](Task<T> t, std::optional<T>& out) -> Task<void> { out.emplace(co_await std::move(t)); };
  bool in_time = co_await detail::run_with_timeout(wrapped(std::move(task), result), timeout);
  if (!in_time) co_return std::nullopt;
  co_return std::move(result);
}

// Runs `task` on the worker threads and waits for its result. For tests and
// the few callers outside any task; never call it from a worker thread.
template <class T>
T block_on(Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    detail::block_on_erased(std::move(task));
  } else {
    std::optional<T> result;
    detail::block_on_erased([](Task<T> t, std::optional<T>& out) -> Task<void> {
      out.emplace(co_await std::move(t));
    }(std::move(task), result));
    return std::move(*result);
  }
}

// A one-time wake-up: wait() returns once wake() has been called, whether the
// call came before or after the wait. Thread-safe; one waiter. An aborted
// task's wait throws (see AbortHandle).
class Wakeup {
 public:
  Wakeup();
  void wake();
  bool woken() const;
  Task<void> wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A semaphore that hands out permits strictly in arrival order: a request
// that cannot be served yet holds back every later one, so a large request is
// never starved by a stream of small ones ("five at a time" transfers).
namespace detail {
struct SemaphoreState;
}

class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit();

  std::size_t count() const { return count_; }
  void release();

 private:
  friend class FifoSemaphore;
  SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state, std::size_t count);
  std::shared_ptr<detail::SemaphoreState> state_;
  std::size_t count_ = 0;
};

class FifoSemaphore {
 public:
  explicit FifoSemaphore(std::size_t permits);
  ~FifoSemaphore();
  FifoSemaphore(const FifoSemaphore&) = delete;
  FifoSemaphore& operator=(const FifoSemaphore&) = delete;

  // Waits for `count` permits (at most the semaphore's size; more throws
  // std::invalid_argument, as it could never be served).
  Task<SemaphorePermit> acquire(std::size_t count = 1);
  // Takes `count` permits now, or nothing when they are not free or someone
  // is already waiting.
  std::optional<SemaphorePermit> try_acquire(std::size_t count = 1);
  std::size_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

// A queue between tasks: any thread sends without waiting, one or more tasks
// receive in order. A bounded channel refuses a send while it is full.
enum class SendStatus { sent, full, closed };

template <class T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(std::size_t capacity = 0) : state_(std::make_shared<State>()) {
    state_->capacity = capacity;
  }

  SendStatus try_send(T value) {
    // Every waiting receiver is woken and looks again: a receiver whose task
    // went away must not swallow the wake-up meant for a live one.
    std::deque<std::shared_ptr<Wakeup>> waiting;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return SendStatus::closed;
      if (state_->capacity != 0 && state_->items.size() >= state_->capacity) return SendStatus::full;
      state_->items.push_back(std::move(value));
      waiting.swap(state_->receivers);
    }
    for (auto& w : waiting) w->wake();
    return SendStatus::sent;
  }

  // The next value, or nothing once the channel is closed and drained.
  Task<std::optional<T>> receive() {
    auto state = state_;
    for (;;) {
      auto wake = std::make_shared<Wakeup>();
      {
        std::lock_guard lock(state->mutex);
        if (!state->items.empty()) {
          T value = std::move(state->items.front());
          state->items.pop_front();
          co_return std::optional<T>(std::move(value));
        }
        if (state->closed) co_return std::nullopt;
        state->receivers.push_back(wake);
      }
      co_await wake->wait();
    }
  }

  // Values already sent can still be received; later sends are refused.
  void close() {
    std::deque<std::shared_ptr<Wakeup>> waiting;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      waiting.swap(state_->receivers);
    }
    for (auto& w : waiting) w->wake();
  }

  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::deque<T> items;
    std::deque<std::shared_ptr<Wakeup>> receivers;
    std::size_t capacity = 0;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quenza::runtime
