// The open realtime sockets, shared by the realtime commands and the
// page-load hook: a map from socket id to the socket's handle, behind one
// mutex, and the counter for new ids.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace quenza::cloud {

// Owns one socket's background task and the sending side of its outgoing
// queue. Dropping the handle closes the queue (through `close_queue`).
class RealtimeSocketHandle {
 public:
  RealtimeSocketHandle(std::function<void()> abort_task, std::function<void()> close_queue);
  ~RealtimeSocketHandle();
  RealtimeSocketHandle(RealtimeSocketHandle&&) noexcept;
  RealtimeSocketHandle& operator=(RealtimeSocketHandle&&) noexcept;
  RealtimeSocketHandle(const RealtimeSocketHandle&) = delete;
  RealtimeSocketHandle& operator=(const RealtimeSocketHandle&) = delete;

  // Asks the task to stop; does not wait for it to end.
  void abort();

 private:
  std::function<void()> abort_task_;
  std::function<void()> close_queue_;
};

struct RealtimeSockets {
  std::mutex mutex;
  std::map<std::uint32_t, RealtimeSocketHandle> sockets;
  std::uint32_t next_id = 1;
};

// Takes every socket out of the map under its lock, aborts each one's task
// and drops its handle. Answers how many were open.
std::size_t close_all_realtime_sockets(RealtimeSockets& sockets);

}  // namespace quenza::cloud
