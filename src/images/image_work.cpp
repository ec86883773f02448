#include "images/image_work.h"

#include <atomic>
#include <chrono>

#include "core/free_memory.h"

namespace quenza::images::detail {

namespace {
std::atomic<int> running{0};
std::atomic<std::size_t> returns{0};
}  // namespace

runtime::FifoSemaphore& image_work_slots() {
  static runtime::FifoSemaphore slots(kImageWorkSlots);
  return slots;
}

namespace {
std::atomic<std::uint64_t> started{0};

void give_memory_back() {
  give_free_memory_back();
  returns.fetch_add(1, std::memory_order_relaxed);
}

// Handing pages back costs a walk of the heap, and the next picture then
// faults them in again: it is done once the app has rested a moment after a
// burst (which also covers the request and answer buffers, freed only after
// their picture's work ended), not between the pictures of a burst.
runtime::Task<void> give_memory_back_after_rest(std::uint64_t burst_end) {
  co_await runtime::sleep_for(std::chrono::seconds(1));
  if (running.load(std::memory_order_acquire) == 0 && started.load(std::memory_order_acquire) == burst_end)
    co_await runtime::run_blocking([] { give_memory_back(); });
}
}  // namespace

ImageWork::ImageWork() {
  started.fetch_add(1, std::memory_order_acq_rel);
  running.fetch_add(1, std::memory_order_acq_rel);
}

ImageWork::~ImageWork() {
  if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    runtime::spawn_detached(give_memory_back_after_rest(started.load(std::memory_order_acquire)),
                            "memory return after picture work");
  }
}

std::size_t memory_returns() { return returns.load(std::memory_order_relaxed); }

}  // namespace quenza::images::detail
