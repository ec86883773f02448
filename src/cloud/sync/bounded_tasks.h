// Private to src/cloud/sync/: jobs run as separate tasks on the runtime, at
// most a given number at a time, with their results collected in the order
// they were started.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace quenza::cloud::sync::detail {

template <class T>
struct BoundedRun {
  std::vector<std::optional<T>> results;
  std::vector<std::string> faults;  // the fault of a job that ended abnormally
  runtime::Channel<std::size_t> finished;
};

template <class T>
runtime::Task<void> run_one_bounded(std::shared_ptr<BoundedRun<T>> run, std::size_t index,
                                    std::function<runtime::Task<T>()> job, runtime::SemaphorePermit permit) {
  try {
    auto task = job();
    T value = co_await std::move(task);
    run->results[index].emplace(std::move(value));
  } catch (const std::exception& e) {
    run->faults[index] = e.what();
  } catch (...) {
    run->faults[index] = "unknown fault";
  }
  // The next job may start as soon as this one has its result.
  permit.release();
  run->finished.try_send(index);
}

// Starts each job once a permit is free, in order, and returns once the last
// one has started.
template <class T>
runtime::Task<void> start_bounded_jobs(std::shared_ptr<BoundedRun<T>> run,
                                       std::vector<std::function<runtime::Task<T>()>> jobs, std::size_t permits) {
  runtime::FifoSemaphore semaphore(std::max<std::size_t>(permits, 1));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    runtime::SemaphorePermit permit = co_await semaphore.acquire();
    runtime::spawn_detached(run_one_bounded<T>(run, i, std::move(jobs[i]), std::move(permit)), "sync image job");
  }
}

// Each job's result, or none with its fault text beside it when the job
// threw. A permit is taken before each start, so at most max(permits, 1)
// jobs run at once, and the next one starts as soon as one ends.
template <class T>
struct BoundedResults {
  std::vector<std::optional<T>> results;
  std::vector<std::string> faults;
};

template <class T>
runtime::Task<BoundedResults<T>> run_bounded(std::vector<std::function<runtime::Task<T>()>> jobs,
                                             std::size_t permits) {
  auto run = std::make_shared<BoundedRun<T>>();
  const std::size_t count = jobs.size();
  run->results.resize(count);
  run->faults.resize(count);
  auto starting = start_bounded_jobs<T>(run, std::move(jobs), permits);
  co_await std::move(starting);
  for (std::size_t done = 0; done < count; ++done) co_await run->finished.receive();
  co_return BoundedResults<T>{std::move(run->results), std::move(run->faults)};
}

// The jobs started as run_bounded starts them, from a task of their own, so
// that the caller can take each one's result as soon as it ends: `finished`
// gives each index once, in the order the jobs end; results[i] (or
// faults[i]) is set before its index is sent.
template <class T>
std::shared_ptr<BoundedRun<T>> start_bounded(std::vector<std::function<runtime::Task<T>()>> jobs,
                                             std::size_t permits) {
  auto run = std::make_shared<BoundedRun<T>>();
  run->results.resize(jobs.size());
  run->faults.resize(jobs.size());
  runtime::spawn_detached(start_bounded_jobs<T>(run, std::move(jobs), permits), "sync image jobs");
  return run;
}

}  // namespace quenza::cloud::sync::detail
