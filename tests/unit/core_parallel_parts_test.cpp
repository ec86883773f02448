// Parts of a job: each runs once, the call returns only when all have
// ended, a failing part is reported after the others, and callers that meet
// (at once, or one inside another's part) never wait on each other.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/parallel_parts.h"

namespace quenza {
namespace {

TEST(ParallelParts, EveryPartRunsOnceAndHasEndedOnReturn) {
  for (std::size_t parts : {0u, 1u, 2u, 3u, 7u, 64u}) {
    std::vector<std::atomic<int>> runs(parts);
    run_parts(parts, [&](std::size_t i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 3)));
      runs[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < parts; ++i) EXPECT_EQ(runs[i].load(), 1) << parts << " parts, part " << i;
  }
}

TEST(ParallelParts, AFailingPartIsRethrownAfterTheOthersEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(run_parts(8,
                         [&](std::size_t i) {
                           if (i == 2) throw std::runtime_error("part 2 failed");
                           std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           ended.fetch_add(1);
                         }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 7);
}

TEST(ParallelParts, CallersAtOnceAndInsideAPartAllFinish) {
  // Every helper busy with an outer part that itself splits its work: the
  // inner calls must not wait for helpers that wait on them.
  std::atomic<int> inner{0};
  run_parts(parallel_width() * 2, [&](std::size_t) {
    run_parts(4, [&](std::size_t) { inner.fetch_add(1); });
  });
  EXPECT_EQ(inner.load(), static_cast<int>(parallel_width() * 2 * 4));

  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c)
    callers.emplace_back([&] { run_parts(16, [&](std::size_t) { total.fetch_add(1); }); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(total.load(), 6 * 16);
}

}  // namespace
}  // namespace quenza
