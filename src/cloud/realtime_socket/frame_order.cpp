/*
 * Keeps the number due next and a map of frames that came early, sorted so that the lowest is at
 * the front. The writer offers a frame, lets skip_ahead give up a gap, drains next_due until it
 * returns nothing and then prunes.
 */
#include "cloud/realtime_socket/frame_order.h"

namespace quenza::cloud::realtime {

bool RefusedSeqs::add(std::uint64_t seq) {
  std::lock_guard lock(mutex);
  if (seqs.size() >= kRefusedLimit) return false;
  seqs.insert(seq);
  return true;
}

FrameOrder::Offered FrameOrder::offer(std::uint64_t seq, OutgoingMessage message) {
  if (seq < next_seq_) return Offered::duplicate;
  waiting_.insert_or_assign(seq, std::move(message));
  return Offered::waiting;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FrameOrder::skip_ahead() {
  if (waiting_.size() <= kWaitingLimit) return std::nullopt;
  std::uint64_t lowest = waiting_.begin()->first;
  std::pair<std::uint64_t, std::uint64_t> skipped{next_seq_, lowest};
  next_seq_ = lowest;
  return skipped;
}

std::optional<std::pair<std::uint64_t, OutgoingMessage>> FrameOrder::next_due(RefusedSeqs& refused) {
  for (;;) {
    if (auto it = waiting_.find(next_seq_); it != waiting_.end()) {
      std::pair<std::uint64_t, OutgoingMessage> due{it->first, std::move(it->second)};
      waiting_.erase(it);
      ++next_seq_;
      return due;
    }
    std::lock_guard lock(refused.mutex);
    // With 6 due, 7 waiting and 6 refused, this erases 6, and the next round of the loop returns
    // 7.
    if (refused.seqs.erase(next_seq_) == 0) return std::nullopt;
    ++next_seq_;
  }
}

void FrameOrder::prune(RefusedSeqs& refused) const {
  std::lock_guard lock(refused.mutex);
  // lower_bound leaves next_seq_ itself in the set, because next_due still has to pass it.
  refused.seqs.erase(refused.seqs.begin(), refused.seqs.lower_bound(next_seq_));
}

}  // namespace quenza::cloud::realtime
