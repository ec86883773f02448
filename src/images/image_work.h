// Private to src/images/: how much picture work runs at once, and giving the
// memory of a burst of it back to the system.
//
// Decoding and encoding allocate and free large buffers on whichever thread
// runs them. At most kImageWorkSlots pictures are worked on at once; a second
// after the last job of a burst (a drop of fifty photos) ends, the
// allocator's free pages are handed back, so the process returns near its
// idle size.
#pragma once

#include <cstddef>

#include "runtime/runtime.h"

namespace quenza::images::detail {

inline constexpr std::size_t kImageWorkSlots = 4;

// Waited for by save_image before its blocking step.
runtime::FifoSemaphore& image_work_slots();

// Held on the blocking thread for the length of one picture's work.
class ImageWork {
 public:
  ImageWork();
  ~ImageWork();
  ImageWork(const ImageWork&) = delete;
  ImageWork& operator=(const ImageWork&) = delete;
};

// How often the memory was handed back since start, for tests.
std::size_t memory_returns();

}  // namespace quenza::images::detail
