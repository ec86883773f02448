/*
 * Keeps the registry of sockets and, for each one, the state through which other code steers its
 * writer. A connect reserves an id with an empty entry and later fills it with a handle; if the
 * entry was taken out in between, the fill aborts the handle instead. Handles act on SocketShared
 * by raising its close flag or closing its queue, and look() gives the writer one thing at a time.
 * The map and each SocketShared have their own mutex.
 */
#include "cloud/realtime_socket/realtime_sockets.h"

#include <utility>

#include "logging/format.h"
#include "runtime/runtime.h"

namespace quenza::cloud {

SocketShared::SocketShared() : bell_(std::make_shared<runtime::Wakeup>()) {}
SocketShared::~SocketShared() = default;

// The caller must hold mutex_, because look() may replace bell_.
void SocketShared::ring_locked() { bell_->wake(); }

// Never blocks: with 1023 frames waiting the next is accepted, with 1024 it is answered full.
SocketShared::Queued SocketShared::try_queue(std::uint64_t seq, realtime::OutgoingMessage message) {
  std::lock_guard lock(mutex_);
  if (queue_closed_ || stop_) return Queued::closed;
  if (frames_.size() >= kSendQueueCapacity) return Queued::full;
  frames_.emplace_back(seq, std::move(message));
  ring_locked();
  return Queued::sent;
}

void SocketShared::close_queue() {
  std::lock_guard lock(mutex_);
  queue_closed_ = true;
  ring_locked();
}
void SocketShared::raise_close() {
  std::lock_guard lock(mutex_);
  close_ = true;
  ring_locked();
}
void SocketShared::raise_wake() {
  std::lock_guard lock(mutex_);
  wake_ = true;
  ring_locked();
}
void SocketShared::stop_writer() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  ring_locked();
}

// Reads the flags and picks the bell under one lock, so a change made after this returns rings the
// very bell the writer was given and no wake-up is lost.
SocketShared::Look SocketShared::look(std::shared_ptr<runtime::Wakeup>& bell) {
  std::lock_guard lock(mutex_);
  // A bell already rung is spent; whatever rang it is visible below.
  if (bell_->woken()) bell_ = std::make_shared<runtime::Wakeup>();
  bell = bell_;
  Look l;
  l.stop = stop_;
  if (stop_) return l;
  // close_ is never reset, so from here on each look reports it and queued frames stay where they
  // are; wake_ below is used up by one look.
  if (close_) {
    l.close = true;
    return l;
  }
  if (wake_) {
    wake_ = false;
    l.wake = true;
    return l;
  }
  if (!frames_.empty()) {
    l.frame = std::move(frames_.front());
    frames_.pop_front();
    return l;
  }
  // Reached only with no frame left, so frames accepted before the queue closed are handed out
  // first.
  l.queue_ended = queue_closed_;
  return l;
}

RealtimeSocketHandle::RealtimeSocketHandle(std::function<void()> abort_task, std::function<void()> close_queue)
    : abort_task_(std::move(abort_task)), close_queue_(std::move(close_queue)) {}

// The raw pointers stay valid because shared_ owns the object and moves along with the callbacks.
// Members initialise in declaration order, so both get() calls run before shared is moved from.
RealtimeSocketHandle::RealtimeSocketHandle(std::shared_ptr<SocketShared> shared)
    : abort_task_([s = shared.get()] { s->raise_close(); }),
      close_queue_([s = shared.get()] { s->close_queue(); }),
      shared_(std::move(shared)) {}

RealtimeSocketHandle::~RealtimeSocketHandle() {
  if (close_queue_) close_queue_();
}

// Emptying the source's callbacks keeps its destructor from closing the queue that now belongs to
// this handle.
RealtimeSocketHandle::RealtimeSocketHandle(RealtimeSocketHandle&& other) noexcept
    : abort_task_(std::exchange(other.abort_task_, nullptr)),
      close_queue_(std::exchange(other.close_queue_, nullptr)),
      shared_(std::move(other.shared_)) {}

RealtimeSocketHandle& RealtimeSocketHandle::operator=(RealtimeSocketHandle&& other) noexcept {
  if (this != &other) {
    if (close_queue_) close_queue_();
    abort_task_ = std::exchange(other.abort_task_, nullptr);
    close_queue_ = std::exchange(other.close_queue_, nullptr);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void RealtimeSocketHandle::abort() {
  if (abort_task_) abort_task_();
}

std::size_t close_all_realtime_sockets(RealtimeSockets& sockets) {
  std::map<std::uint32_t, std::optional<RealtimeSocketHandle>> taken;
  {
    std::lock_guard lock(sockets.mutex);
    taken.swap(sockets.sockets);
  }
  // Outside the lock: a socket's task that takes the lock while it winds
  // down must not find it held by us.
  for (auto& [id, handle] : taken)
    if (handle) handle->abort();
  // Counts reservations still connecting too; the handles are dropped on return, after the aborts.
  return taken.size();
}

Result<std::uint32_t> reserve_realtime_socket(RealtimeSockets& sockets) {
  std::lock_guard lock(sockets.mutex);
  if (sockets.sockets.size() >= kMaxRealtimeSockets)
    return fail(format("realtime socket refused: {} already open", kMaxRealtimeSockets));
  std::uint32_t id = sockets.next_id++;
  // The empty entry counts towards the limit, so connects under way cannot exceed it together.
  sockets.sockets.insert_or_assign(id, std::nullopt);
  return id;
}

void fill_realtime_socket(RealtimeSockets& sockets, std::uint32_t id, RealtimeSocketHandle handle) {
  std::optional<RealtimeSocketHandle> orphan;
  {
    std::lock_guard lock(sockets.mutex);
    auto it = sockets.sockets.find(id);
    if (it != sockets.sockets.end()) {
      it->second.emplace(std::move(handle));
      return;
    }
    orphan.emplace(std::move(handle));
  }
  orphan->abort();
}

Result<std::optional<RealtimeSocketHandle>> remove_realtime_socket(RealtimeSockets& sockets, std::uint32_t id) {
  std::lock_guard lock(sockets.mutex);
  auto it = sockets.sockets.find(id);
  if (it == sockets.sockets.end()) return fail(format("unknown realtime socket {}", id));
  // The entry is empty if the connect is still under way; erasing it makes the later fill abort
  // its handle.
  std::optional<RealtimeSocketHandle> out = std::move(it->second);
  sockets.sockets.erase(it);
  return out;
}

}  // namespace quenza::cloud
