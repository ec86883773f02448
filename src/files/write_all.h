// The two system-call loops every file write needs: retrying a call that a
// signal interrupted, and writing until every byte is out.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace quenza::files {

// Calls `call` again while it fails (-1) with EINTR; returns its last result,
// with errno as the call left it.
template <class Call>
auto retry_on_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Writes all `size` bytes to `fd`, through short and interrupted writes.
// 0 when every byte is written, else the errno of the failed write.
int write_all(int fd, const void* data, std::size_t size);
inline int write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

}  // namespace quenza::files
