/*
 * Loops over write until the buffer is used up.
 */
#include "files/write_all.h"

#include <unistd.h>

namespace quenza::files {

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = retry_on_eintr([&] { return ::write(fd, p, size); });
    if (n < 0) return errno;
    // After a write of 4 bytes out of 10, the next starts at offset 4 with 6 left.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace quenza::files
