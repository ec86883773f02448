#include "images/image_work.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace quenza::images::detail {

namespace {
std::atomic<int> running{0};
std::atomic<std::size_t> returns{0};
}  // namespace

runtime::FifoSemaphore& image_work_slots() {
  static runtime::FifoSemaphore slots(kImageWorkSlots);
  return slots;
}

ImageWork::ImageWork() { running.fetch_add(1, std::memory_order_acq_rel); }

namespace {
void give_memory_back() {
  malloc_trim(0);
  returns.fetch_add(1, std::memory_order_relaxed);
}

// The request and answer buffers of the last pictures are freed only after
// their work ends: once the app has rested a moment, their pages go back too.
runtime::Task<void> give_memory_back_after_rest() {
  co_await runtime::sleep_for(std::chrono::seconds(2));
  if (running.load(std::memory_order_acquire) == 0) co_await runtime::run_blocking([] { give_memory_back(); });
}
}  // namespace

ImageWork::~ImageWork() {
  if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The last picture of the burst: free pages of every arena go back.
    give_memory_back();
    runtime::spawn_detached(give_memory_back_after_rest(), "memory return after picture work");
  }
}

std::size_t memory_returns() { return returns.load(std::memory_order_relaxed); }

}  // namespace quenza::images::detail
