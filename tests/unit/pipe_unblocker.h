// For tests of readers that must not wait on a named pipe: should one open
// or read the pipe after all, this opens the pipe's writing end now and then
// and closes it, so the reader comes back (with an empty text) and the test
// fails on its answer instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

class PipeUnblocker {
 public:
  explicit PipeUnblocker(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
  ~PipeUnblocker() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  PipeUnblocker(const PipeUnblocker&) = delete;
  PipeUnblocker& operator=(const PipeUnblocker&) = delete;

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) {
      int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while nobody reads
      if (fd >= 0) ::close(fd);
    }
  }
  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};
