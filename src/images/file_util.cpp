#include "images/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "files/atomic_write.h"
#include "files/os_error.h"
#include "files/write_all.h"

namespace quenza::images::detail {

StatResult stat_path(const std::filesystem::path& path, bool follow_links) {
  StatResult r;
  int rc = follow_links ? ::stat(path.c_str(), &r.st) : ::lstat(path.c_str(), &r.st);
  r.ok = rc == 0;
  r.err = r.ok ? 0 : errno;
  return r;
}

ReadResult read_all(const std::filesystem::path& path, std::optional<std::uint64_t> cap) {
  ReadResult r;
  // Without blocking, and only a regular file: a named pipe in a picture's or
  // a list's place would otherwise hold the thread until something writes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    r.err = errno;
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.err = errno;
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return r;
  }
  if (st.st_size > 0) {
    auto hint = static_cast<std::uint64_t>(st.st_size);
    if (cap) hint = std::min<std::uint64_t>(hint, *cap + 1);
    r.bytes.reserve(hint);
  }
  std::uint64_t limit = cap ? *cap + 1 : UINT64_MAX;
  std::uint8_t chunk[1 << 16];
  while (r.bytes.size() < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - r.bytes.size()));
    ssize_t n = files::retry_on_eintr([&] { return ::read(fd, chunk, want); });
    if (n < 0) {
      r.err = errno;
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    r.bytes.insert(r.bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  r.ok = true;
  return r;
}

Result<void> write_replacing(const std::filesystem::path& path, ByteView bytes) {
  // A link planted in the images folder is refused as before, when pictures
  // were written in place and O_NOFOLLOW said no.
  if (auto own = stat_path(path, false); own.ok && S_ISLNK(own.st.st_mode)) return fail(files::os_error(ELOOP));
  auto written = files::atomic_write(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return std::move(written).error();
  return ok();
}

std::string megabytes_text(std::uint64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

}  // namespace quenza::images::detail
