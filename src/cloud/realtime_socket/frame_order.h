// The writer's ordering of a socket's frames: frames go out strictly by
// their sequence number; numbers the send command refused are not waited
// for; a number that never comes is given up once more than 256 later frames
// wait. Pure bookkeeping, so the rules can be driven without a socket.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "lib/outgoing_message.h"

namespace quenza::cloud::realtime {

inline constexpr std::size_t kWaitingLimit = 256;
inline constexpr std::size_t kRefusedLimit = 4096;

// Sequence numbers the send command refused, shared with the writer.
struct RefusedSeqs {
  std::mutex mutex;
  std::set<std::uint64_t> seqs;
  // Records `seq` unless the set is full; false when it was not recorded.
  bool add(std::uint64_t seq);
};

class FrameOrder {
 public:
  enum class Offered { waiting, duplicate };
  // A frame from the queue. Below next_seq it is a duplicate and dropped; a
  // frame already waiting under the same number is replaced.
  Offered offer(std::uint64_t seq, OutgoingMessage message);

  // With more than 256 frames waiting, gives up the numbers before the
  // lowest waiting one: answers [next_seq, lowest) when it skipped.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> skip_ahead();

  // The next frame to send, taking refused numbers out of `refused` as it
  // passes them; nothing when the next number has not come.
  std::optional<std::pair<std::uint64_t, OutgoingMessage>> next_due(RefusedSeqs& refused);

  // Drops refused numbers below next_seq (skipped or stale).
  void prune(RefusedSeqs& refused) const;

  std::uint64_t next_seq() const { return next_seq_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::uint64_t next_seq_ = 0;
  std::map<std::uint64_t, OutgoingMessage> waiting_;
};

}  // namespace quenza::cloud::realtime
