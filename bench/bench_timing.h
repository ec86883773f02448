// Timing for the benchmarks: wall time since a start, the median of runs,
// and the quick mode.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quenza::bench {

// QUENZA_BENCH_QUICK=1 (the test run sets it): every step once, at small
// sizes, so that a benchmark that no longer runs fails the tests. Its figures
// mean nothing.
inline bool quick() {
  const char* v = std::getenv("QUENZA_BENCH_QUICK");
  return v && *v && std::string_view(v) != "0";
}

// `full` normally, `small` in the quick mode.
template <class T>
T sized(T full, T small) {
  return quick() ? small : full;
}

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
