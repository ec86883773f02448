// The worker threads and the blocking pool. Both are io_contexts run by
// threads of our own, so a thread can tell which pool it belongs to. They are
// created on first use and deliberately never destroyed: detached tasks may
// still be running when the process exits, and tearing the pools down under
// them would be worse than letting the exit end them.
#include "runtime/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "logging/log.h"

namespace asio = boost::asio;

namespace quenza::runtime {
namespace {

constexpr const char* kTarget = "app_lib::runtime";

thread_local bool t_worker = false;
thread_local bool t_blocking = false;

enum class PoolKind { workers, blocking };

void run_pool_thread(asio::io_context& io, PoolKind kind) {
  const char* name = kind == PoolKind::workers ? "quenza-worker" : "quenza-block";
  (kind == PoolKind::workers ? t_worker : t_blocking) = true;
  pthread_setname_np(pthread_self(), name);
  // A handler that throws must not take the thread (and with it the process)
  // down; the pool goes on with the next handler.
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      log::error(kTarget, "Unhandled exception on a {} thread: {}", name, e.what());
    } catch (...) {
      log::error(kTarget, "Unhandled exception on a {} thread", name);
    }
  }
}

struct Pools {
  asio::io_context workers;
  asio::io_context blocking;
  asio::executor_work_guard<asio::io_context::executor_type> workers_guard{workers.get_executor()};
  asio::executor_work_guard<asio::io_context::executor_type> blocking_guard{blocking.get_executor()};

  Pools() {
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    unsigned worker_count = std::max(2u, hw);
    // File, image and keyring work blocks its thread, sometimes for seconds
    // (a keyring prompt), so this pool is larger than the core count.
    unsigned blocking_count = std::clamp(2 * hw, 8u, 64u);
    for (unsigned i = 0; i < worker_count; ++i)
      std::thread(run_pool_thread, std::ref(workers), PoolKind::workers).detach();
    for (unsigned i = 0; i < blocking_count; ++i)
      std::thread(run_pool_thread, std::ref(blocking), PoolKind::blocking).detach();
  }
};

Pools& pools() {
  static Pools* p = new Pools();
  return *p;
}

std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

asio::io_context& io_context() { return pools().workers; }

bool on_worker_thread() { return t_worker; }
bool on_blocking_thread() { return t_blocking; }

void spawn_detached(Task<void> task, std::string what) {
  asio::co_spawn(pools().workers, std::move(task), [what = std::move(what)](std::exception_ptr e) {
    if (e) log::error(kTarget, "{} ended with an exception: {}", what, describe(e));
  });
}

static bool is_abort(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& ex) {
    return ex.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

struct AbortHandle::State {
  // The task and the abort signal share one strand: a cancellation signal
  // must only be emitted where the task runs.
  asio::strand<asio::io_context::executor_type> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> finished{false};

  explicit State(asio::io_context& io) : strand(asio::make_strand(io)) {}
};

AbortHandle spawn_abortable(Task<void> task, std::string what) {
  AbortHandle handle;
  handle.state_ = std::make_shared<AbortHandle::State>(pools().workers);
  auto state = handle.state_;
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state, what = std::move(what)](std::exception_ptr e) {
                   state->finished = true;
                   if (e && !is_abort(e)) log::error(kTarget, "{} ended with an exception: {}", what, describe(e));
                 }));
  return handle;
}

void AbortHandle::abort() const {
  if (!state_) return;
  auto state = state_;
  asio::post(state->strand, [state] {
    if (!state->finished) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool AbortHandle::finished() const { return !state_ || state_->finished; }

Task<void> sleep_for(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> yield_now() {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
}

namespace detail {

Task<void> run_on_blocking_pool(std::function<void()> work) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      [](auto handler, std::function<void()> work) {
        asio::post(pools().blocking, [work = std::move(work), handler = std::move(handler)]() mutable {
          std::exception_ptr failure;
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
          // Resume the waiting task on its own executor, not on this pool.
          auto ex = asio::get_associated_executor(handler);
          asio::post(ex, [handler = std::move(handler), failure]() mutable { std::move(handler)(failure); });
        });
      },
      asio::use_awaitable, std::move(work));
}

Task<bool> run_on_blocking_pool_for(std::function<void()> work, Duration timeout) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      [](auto handler, std::function<void()> work, Duration timeout) {
        using Handler = decltype(handler);
        auto ex = asio::get_associated_executor(handler);
        struct Race {
          std::mutex mutex;
          std::optional<Handler> handler;
          decltype(ex) executor;
          std::shared_ptr<asio::steady_timer> timer;
        };
        auto race = std::make_shared<Race>();
        race->executor = ex;
        race->handler.emplace(std::move(handler));
        // Whichever comes first, the work's end or the timeout, resumes the
        // task; the other finds the handler gone.
        auto finish = [race](bool finished) {
          std::optional<Handler> h;
          {
            std::lock_guard lock(race->mutex);
            if (race->handler) {
              h.emplace(std::move(*race->handler));
              race->handler.reset();
            }
          }
          if (!h) return;
          asio::post(race->executor, [h = std::move(*h), finished]() mutable { std::move(h)(finished); });
        };
        race->timer = std::make_shared<asio::steady_timer>(pools().workers, timeout);
        race->timer->async_wait([finish](boost::system::error_code) { finish(false); });
        asio::post(pools().blocking, [work = std::move(work), finish]() {
          try {
            work();
          } catch (...) {
            // run_blocking_for keeps the exception itself.
          }
          finish(true);
        });
      },
      asio::use_awaitable, std::move(work), timeout);
}

Task<bool> run_with_timeout(Task<void> task, Duration timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // The operator cancels the loser and waits for it, so the task has ended
  // when this returns.
  auto timed = timer.async_wait(asio::use_awaitable);
  auto outcome = co_await (std::move(task) || std::move(timed));
  co_return outcome.index() == 0;
}

void block_on_erased(Task<void> task) {
  if (on_worker_thread()) throw std::logic_error("block_on called on a runtime worker thread");
  // Shared: the waiting thread may wake and return while set_value is still
  // finishing on the worker.
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  asio::co_spawn(pools().workers, std::move(task), [done](std::exception_ptr e) {
    if (e)
      done->set_exception(e);
    else
      done->set_value();
  });
  future.get();
}

}  // namespace detail
}  // namespace quenza::runtime
