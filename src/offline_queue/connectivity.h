// Whether the backend is taken to be reachable: a flag and a count of
// consecutive failed attempts, shared by the sync runs and the connectivity
// commands. Three failures in a row turn it offline; the next success turns
// it back online. Only reported: nothing skips work because of it.
#pragma once

#include <cstdint>

namespace quenza::offline_queue {

inline constexpr std::uint64_t kConnectivityFailureThreshold = 3;

void record_connectivity_success();
// True when the failure count, with this one, has reached the threshold.
bool record_connectivity_failure();

bool connectivity_online();
std::uint64_t connectivity_failures();

// For tests: back to the state at start (online, no failures).
void reset_connectivity_for_test();

}  // namespace quenza::offline_queue
