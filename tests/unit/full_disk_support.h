// Running a real file system out of space in a test: a file that takes all
// the room of the file system it is on, then gives some of it back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace quenza::testing {

// Writes `filler` until its file system is full, then gives back `spare`
// bytes: room for a write to begin, not for a larger one to end.
inline void fill_disk(const std::filesystem::path& filler, std::size_t spare) {
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> block(4096, 'f');
  off_t size = 0;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  ASSERT_EQ(errno, ENOSPC);
  ASSERT_EQ(::ftruncate(fd, size > off_t(spare) ? size - off_t(spare) : 0), 0);
  ::close(fd);
}

}  // namespace quenza::testing
