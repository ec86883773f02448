// Private to src/images/: the memory that decodes may use at once.
//
// Every decode reserves what it will really hold at its peak (the pixels it
// gives back plus the decoder's own buffers, estimated from the header)
// before it starts, and gives it back when it ends. Decodes that would take
// the sum past the budget wait, in the order they asked, so several pictures
// decoded at once stay within the budget of one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quenza::images::detail {

class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Holds its bytes until it goes away.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { release(); }
    std::uint64_t bytes() const { return bytes_; }
    void release();

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits until `bytes` (at most the whole budget) are free. A thread that
  // already holds a reservation of this budget is not made to wait for more:
  // its first reservation was made for everything it decodes meanwhile, and
  // waiting while holding could leave two threads waiting on each other.
  Reservation reserve(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t in_use() const;

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t in_use_ = 0;
  std::deque<std::uint64_t> waiting_;  // tickets, first come first served
  std::uint64_t next_ticket_ = 0;
};

// The process-wide budget of decodes: the decoding allocation limit.
DecodeBudget& decode_budget();

}  // namespace quenza::images::detail
