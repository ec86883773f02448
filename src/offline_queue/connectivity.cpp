#include "offline_queue/connectivity.h"

#include <atomic>

namespace quenza::offline_queue {
namespace {
std::atomic<bool> online{true};
std::atomic<std::uint64_t> failures{0};
}  // namespace

void record_connectivity_success() {
  failures.store(0);
  online.store(true);
}

bool record_connectivity_failure() {
  // One atomic add: concurrent failures are all counted, and each decides on
  // the threshold by its own count.
  std::uint64_t n = failures.fetch_add(1) + 1;
  if (n >= kConnectivityFailureThreshold) online.store(false);
  return n >= kConnectivityFailureThreshold;
}

bool connectivity_online() { return online.load(); }
std::uint64_t connectivity_failures() { return failures.load(); }

void reset_connectivity_for_test() { record_connectivity_success(); }

}  // namespace quenza::offline_queue
