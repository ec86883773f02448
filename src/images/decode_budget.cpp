#include "images/decode_budget.h"

#include <algorithm>
#include <utility>

#include "images/images.h"

namespace quenza::images::detail {

namespace {
// How many reservations of any budget the current thread holds.
thread_local int held_on_this_thread = 0;
}  // namespace

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void DecodeBudget::Reservation::release() {
  if (!budget_) return;
  budget_->give_back(bytes_);
  --held_on_this_thread;
  budget_ = nullptr;
  bytes_ = 0;
}

DecodeBudget::Reservation DecodeBudget::reserve(std::uint64_t bytes) {
  bytes = std::min(bytes, capacity_);
  std::unique_lock lock(mutex_);
  if (held_on_this_thread > 0) {
    // Taken without waiting, even past the budget for a moment (see above).
    in_use_ += bytes;
    ++held_on_this_thread;
    return Reservation(this, bytes);
  }
  std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  changed_.wait(lock, [&] { return waiting_.front() == ticket && in_use_ + bytes <= capacity_; });
  waiting_.pop_front();
  in_use_ += bytes;
  ++held_on_this_thread;
  // The next in line may fit in what is left.
  changed_.notify_all();
  return Reservation(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= std::min(in_use_, bytes);
  }
  changed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeAllocationLimit);
  return budget;
}

}  // namespace quenza::images::detail
