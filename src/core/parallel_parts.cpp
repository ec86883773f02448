#include "core/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace quenza {
namespace {

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// One job's shared state: the next part to take, how many are still running,
// and the first exception a part threw.
struct Job {
  const std::function<void(std::size_t)>* part = nullptr;
  std::size_t parts = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> unfinished{0};
  std::mutex mutex;
  std::condition_variable done;
  std::exception_ptr error;

  // Takes parts until none is left; true when this call ended the last one.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= parts) return;
      try {
        (*part)(i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
      }
      if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex);
        done.notify_all();
      }
    }
  }
};

// The helper threads. They sleep until a job is posted, and each takes parts
// of the newest job. Jobs from several callers at once simply share them.
class Helpers {
 public:
  explicit Helpers(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) threads_.emplace_back([this] { loop(); });
    for (auto& t : threads_) t.detach();  // they live as long as the process
  }

  void post(const std::shared_ptr<Job>& job, std::size_t wanted) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t k = 0; k < wanted; ++k) queue_.push_back(job);
    }
    if (wanted == 1) wake_.notify_one();
    else wake_.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.back());
        queue_.pop_back();
      }
      job->work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
};

Helpers& helpers() {
  // Never destroyed: detached threads may still sleep on it at exit.
  static Helpers* h = new Helpers(parallel_width() - 1);
  return *h;
}

}  // namespace

std::size_t parallel_width() {
  static const std::size_t width = std::clamp<std::size_t>(usable_processors(), 1, 4);
  return width;
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part) {
  if (parts == 0) return;
  if (parts == 1 || parallel_width() == 1) {
    for (std::size_t i = 0; i < parts; ++i) part(i);
    return;
  }
  auto job = std::make_shared<Job>();
  job->part = &part;
  job->parts = parts;
  job->unfinished.store(parts, std::memory_order_relaxed);
  helpers().post(job, std::min(parts - 1, parallel_width() - 1));
  job->work();
  // Parts a helper took are finished by it; wait for those.
  std::unique_lock lock(job->mutex);
  job->done.wait(lock, [&] { return job->unfinished.load(std::memory_order_acquire) == 0; });
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace quenza
