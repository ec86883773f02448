// Timing for the benchmarks: wall time since a start, the median of runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace quenza::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle run of an odd count, the upper middle of an even one.
inline double median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace quenza::bench
