// One running Quenza per data folder. Two processes writing one folder lose
// each other's boards, so the first start holds a lock on the folder for its
// whole life, and a later start hands its request over to it and ends.
//
// The lock is flock() on "quenza.lock" in the data folder: the kernel drops
// it when the holder ends in any way, kill -9 included, so a crash never
// leaves a stale lock behind. The holder listens on the socket "quenza.sock"
// beside it; a later start sends one line there and waits for the answer,
// which comes once the running window has been brought to the front.
//
// No GTK here: the shell watches the listening socket from its main loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "core/result.h"

namespace quenza::shell {

inline constexpr const char* kInstanceLockFile = "quenza.lock";
inline constexpr const char* kInstanceSocketFile = "quenza.sock";

// Held by the running instance; the lock and the socket go with it.
class InstanceLock {
 public:
  InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Non-blocking; -1 when the hand-over socket could not be set up (the lock
  // still holds, later starts then wait and give up).
  int listen_fd() const { return listen_fd_; }

 private:
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
};

// A later start's request reached the running instance, which answered.
struct HandedOver {
  std::string answer;
};

using InstanceClaim = std::variant<std::shared_ptr<InstanceLock>, HandedOver>;

// Takes the lock on `data_dir` (which must exist), or hands the request over
// to the instance that holds it. An instance that is ending (it holds the
// lock but no longer answers) is waited for, up to `patience`; then the claim
// fails with a message saying that Quenza is already running there.
Result<InstanceClaim> claim_instance(const std::filesystem::path& data_dir,
                                     std::chrono::milliseconds patience = std::chrono::seconds(10));

// The running instance's side of one hand-over. `accept_hand_over` takes one
// waiting connection (non-blocking; -1 when none is waiting or it comes from
// another user). `read_hand_over` reads what has arrived into `buffer` and
// says whether the request line is complete, still coming, or broken (the
// caller then closes the connection). `answer_hand_over` writes the answer
// and closes the connection.
int accept_hand_over(int listen_fd);
enum class HandOverRead { Complete, Pending, Broken };
HandOverRead read_hand_over(int fd, std::string& buffer);
void answer_hand_over(int fd);

}  // namespace quenza::shell
