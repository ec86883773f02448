#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.h"

namespace asio = boost::asio;

namespace quenza::runtime {

namespace {
// The waiting task's handler with the executor it must resume on. Invoking
// the handler directly would run the task on the waking thread instead.
struct Parked {
  asio::any_io_executor executor;
  asio::any_completion_handler<void(boost::system::error_code)> handler;

  void resume(boost::system::error_code ec = {}) && {
    asio::post(executor, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
  }
};
}  // namespace

struct Wakeup::State {
  std::mutex mutex;
  bool woken = false;
  std::optional<Parked> parked;
};

Wakeup::Wakeup() : state_(std::make_shared<State>()) {}

void Wakeup::wake() {
  std::optional<Parked> parked;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->woken) return;
    state_->woken = true;
    if (state_->parked) {
      parked.emplace(std::move(*state_->parked));
      state_->parked.reset();
    }
  }
  if (parked) std::move(*parked).resume();
}

bool Wakeup::woken() const {
  std::lock_guard lock(state_->mutex);
  return state_->woken;
}

Task<void> Wakeup::wait() {
  auto state = state_;
  // Named: a capturing lambda built inside the co_await expression would be
  // destroyed twice by g++ 12.
  auto park = [state](auto handler) {
    asio::any_io_executor ex = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    Parked parked{ex, asio::any_completion_handler<void(boost::system::error_code)>(std::move(handler))};
    std::unique_lock lock(state->mutex);
    if (state->woken) {
      lock.unlock();
      std::move(parked).resume();
      return;
    }
    state->parked.emplace(std::move(parked));
    lock.unlock();
    // An abort of the task takes the handler back and resumes it with an
    // error; a wake-up that comes later finds nothing parked.
    if (slot.is_connected()) {
      slot.assign([state](asio::cancellation_type) {
        std::optional<Parked> p;
        {
          std::lock_guard l(state->mutex);
          if (state->parked) {
            p.emplace(std::move(*state->parked));
            state->parked.reset();
          }
        }
        if (p) std::move(*p).resume(asio::error::operation_aborted);
      });
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      std::move(park), asio::use_awaitable);
}

}  // namespace quenza::runtime
