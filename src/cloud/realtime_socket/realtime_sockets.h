// The open realtime sockets, shared by the realtime commands, the sockets'
// own tasks and the page-load hook: a map from socket id to the socket's
// handle (none while its connect is still under way), behind one mutex, and
// the counter for new ids.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "cloud/realtime_socket/frame_order.h"
#include "lib/outgoing_message.h"
#include "core/result.h"

namespace quenza::runtime {
class Wakeup;
}

namespace quenza::cloud {

inline constexpr std::size_t kMaxRealtimeSockets = 4;
inline constexpr std::size_t kSendQueueCapacity = 1024;

// What the commands and a socket's writer share: the bounded queue of
// frames, the close and wake signals and the refused sequence numbers. Any
// change rings the writer's bell.
class SocketShared {
 public:
  SocketShared();
  ~SocketShared();

  enum class Queued { sent, full, closed };
  Queued try_queue(std::uint64_t seq, realtime::OutgoingMessage message);
  // No more frames; the writer ends once it sees this (sending nothing more).
  void close_queue();
  void raise_close();
  void raise_wake();
  // The reader's stop: the writer ends at its next look.
  void stop_writer();

  realtime::RefusedSeqs refused;

  // For the writer.
  struct Look {
    bool close = false;
    bool stop = false;
    bool wake = false;
    bool queue_ended = false;
    std::optional<std::pair<std::uint64_t, realtime::OutgoingMessage>> frame;
  };
  // What there is, in the order close, wake, next frame; when there is
  // nothing, `bell` is what to wait on (rung by any later change).
  Look look(std::shared_ptr<runtime::Wakeup>& bell);

 private:
  void ring_locked();
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, realtime::OutgoingMessage>> frames_;
  bool queue_closed_ = false, close_ = false, wake_ = false, stop_ = false;
  std::shared_ptr<runtime::Wakeup> bell_;
};

// One connected socket as the registry holds it. Dropping the handle closes
// the queue (through `close_queue`); abort() raises the close signal.
class RealtimeSocketHandle {
 public:
  RealtimeSocketHandle(std::function<void()> abort_task, std::function<void()> close_queue);
  explicit RealtimeSocketHandle(std::shared_ptr<SocketShared> shared);
  ~RealtimeSocketHandle();
  RealtimeSocketHandle(RealtimeSocketHandle&&) noexcept;
  RealtimeSocketHandle& operator=(RealtimeSocketHandle&&) noexcept;
  RealtimeSocketHandle(const RealtimeSocketHandle&) = delete;
  RealtimeSocketHandle& operator=(const RealtimeSocketHandle&) = delete;

  // Asks the socket to close; does not wait for it.
  void abort();
  const std::shared_ptr<SocketShared>& shared() const { return shared_; }

 private:
  std::function<void()> abort_task_;
  std::function<void()> close_queue_;
  std::shared_ptr<SocketShared> shared_;
};

struct RealtimeSockets {
  std::mutex mutex;
  std::map<std::uint32_t, std::optional<RealtimeSocketHandle>> sockets;
  std::uint32_t next_id = 0;
};

// Takes every socket out of the map under its lock, raises each connected
// one's close signal and drops its handle. Answers how many were open.
std::size_t close_all_realtime_sockets(RealtimeSockets& sockets);

// A reservation for a connect: its id, or the refusal when four sockets are
// connecting or open (the counter is not advanced then).
Result<std::uint32_t> reserve_realtime_socket(RealtimeSockets& sockets);
// Fills the reservation; when it is gone (a page load drained the registry),
// raises the handle's close signal and drops it.
void fill_realtime_socket(RealtimeSockets& sockets, std::uint32_t id, RealtimeSocketHandle handle);
// The removed entry, or "unknown realtime socket {id}".
Result<std::optional<RealtimeSocketHandle>> remove_realtime_socket(RealtimeSockets& sockets, std::uint32_t id);

}  // namespace quenza::cloud
