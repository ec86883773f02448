#include "cloud/realtime_socket/realtime_sockets.h"

#include <utility>

namespace quenza::cloud {

RealtimeSocketHandle::RealtimeSocketHandle(std::function<void()> abort_task,
                                           std::function<void()> close_queue)
    : abort_task_(std::move(abort_task)), close_queue_(std::move(close_queue)) {}

RealtimeSocketHandle::~RealtimeSocketHandle() {
  if (close_queue_) close_queue_();
}

RealtimeSocketHandle::RealtimeSocketHandle(RealtimeSocketHandle&& other) noexcept
    : abort_task_(std::exchange(other.abort_task_, nullptr)),
      close_queue_(std::exchange(other.close_queue_, nullptr)) {}

RealtimeSocketHandle& RealtimeSocketHandle::operator=(RealtimeSocketHandle&& other) noexcept {
  if (this != &other) {
    if (close_queue_) close_queue_();
    abort_task_ = std::exchange(other.abort_task_, nullptr);
    close_queue_ = std::exchange(other.close_queue_, nullptr);
  }
  return *this;
}

void RealtimeSocketHandle::abort() {
  if (abort_task_) abort_task_();
}

std::size_t close_all_realtime_sockets(RealtimeSockets& sockets) {
  std::map<std::uint32_t, RealtimeSocketHandle> taken;
  {
    std::lock_guard lock(sockets.mutex);
    taken.swap(sockets.sockets);
  }
  // Outside the lock: aborting only signals the tasks, but a task that takes
  // the lock while it winds down must not find it held by us.
  for (auto& [id, handle] : taken) handle.abort();
  return taken.size();
}

}  // namespace quenza::cloud
