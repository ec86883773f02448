#include <stdexcept>

#include "runtime/runtime.h"

namespace quenza::runtime {

namespace detail {
struct SemaphoreState {
  struct Waiter {
    std::size_t count;
    std::shared_ptr<Wakeup> wakeup;
  };
  mutable std::mutex mutex;
  std::size_t capacity;
  std::size_t available;
  std::deque<Waiter> waiters;

  // Hands freed permits to the waiters at the front, in order, and stops at
  // the first one that does not fit, so nobody overtakes it.
  void release(std::size_t count) {
    std::vector<std::shared_ptr<Wakeup>> granted;
    {
      std::lock_guard lock(mutex);
      available += count;
      while (!waiters.empty() && waiters.front().count <= available) {
        available -= waiters.front().count;
        granted.push_back(std::move(waiters.front().wakeup));
        waiters.pop_front();
      }
    }
    for (auto& w : granted) w->wake();
  }
};
}  // namespace detail

SemaphorePermit::SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state, std::size_t count)
    : state_(std::move(state)), count_(count) {}

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept
    : state_(std::move(other.state_)), count_(std::exchange(other.count_, 0)) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() { release(); }

void SemaphorePermit::release() {
  if (state_ && count_ > 0) state_->release(count_);
  state_.reset();
  count_ = 0;
}

FifoSemaphore::FifoSemaphore(std::size_t permits)
    : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->capacity = permits;
  state_->available = permits;
}

FifoSemaphore::~FifoSemaphore() = default;

std::optional<SemaphorePermit> FifoSemaphore::try_acquire(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  if (!state_->waiters.empty() || state_->available < count) return std::nullopt;
  state_->available -= count;
  return SemaphorePermit(state_, count);
}

Task<SemaphorePermit> FifoSemaphore::acquire(std::size_t count) {
  auto state = state_;
  std::shared_ptr<Wakeup> wakeup;
  {
    std::lock_guard lock(state->mutex);
    if (count > state->capacity)
      throw std::invalid_argument("semaphore request larger than the semaphore");
    if (state->waiters.empty() && state->available >= count) {
      state->available -= count;
      co_return SemaphorePermit(state, count);
    }
    wakeup = std::make_shared<Wakeup>();
    state->waiters.push_back({count, wakeup});
  }
  // The releaser has already taken our permits off the count for us.
  std::exception_ptr aborted;
  try {
    co_await wakeup->wait();
  } catch (...) {
    aborted = std::current_exception();
  }
  if (aborted) {
    // An aborted waiter leaves the queue; permits granted to it in the
    // meantime go back, so nothing leaks.
    bool was_waiting = false;
    {
      std::lock_guard lock(state->mutex);
      for (auto it = state->waiters.begin(); it != state->waiters.end(); ++it) {
        if (it->wakeup == wakeup) {
          state->waiters.erase(it);
          was_waiting = true;
          break;
        }
      }
    }
    // Either give back what was granted, or let those queued behind the
    // departed request move up.
    state->release(was_waiting ? 0 : count);
    std::rethrow_exception(aborted);
  }
  co_return SemaphorePermit(state, count);
}

std::size_t FifoSemaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace quenza::runtime
