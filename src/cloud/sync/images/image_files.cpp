#include "cloud/sync/images/image_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "files/atomic_write.h"
#include "files/os_error.h"
#include "files/write_all.h"

namespace fs = std::filesystem;

namespace quenza::cloud::sync::detail {
namespace {

// Far above the counter of the atomic writes, so that a picture of this
// module and a WebP conversion of a picture with the same stem never reach
// for one name.
std::atomic<std::uint64_t> temp_counter{std::uint64_t{1} << 40};

struct TempFile {
  fs::path path;
  int fd = -1;
  int error = 0;
};

TempFile create_temp_file(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = files::temp_path_for(target, temp_counter.fetch_add(1));
    int fd = files::retry_on_eintr([&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); });
    if (fd >= 0) return {tmp, fd, 0};
    if (errno != EEXIST) return {{}, -1, errno};
  }
  return {{}, -1, EEXIST};
}

// Moves `tmp` onto `target` unless something is there; never replaces.
PlaceResult move_without_replacing(const fs::path& tmp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {Placed::stored};
  int error = errno;
  if (error == EEXIST) return {Placed::target_exists};
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // A file system without the no-replace rename: a hard link never
    // replaces either.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return {Placed::stored};
    }
    error = errno;
    if (error == EEXIST) return {Placed::target_exists};
  }
  return {Placed::failed, error, false};
}

template <class Fill>
PlaceResult place(const fs::path& target, Fill fill) {
  TempFile tmp = create_temp_file(target);
  if (tmp.fd < 0) return {Placed::failed, tmp.error, true};
  int error = fill(tmp.fd);
  // Flushed before the rename: after a power cut the final name holds the
  // whole picture or nothing, never an empty file that would count as
  // present for good.
  if (error == 0 && files::retry_on_eintr([&] { return ::fsync(tmp.fd); }) != 0) error = errno;
  if (::close(tmp.fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlink(tmp.path.c_str());
    return {Placed::failed, error, true};
  }
  PlaceResult moved = move_without_replacing(tmp.path, target);
  if (moved.placed != Placed::stored) ::unlink(tmp.path.c_str());
  return moved;
}

}  // namespace

PlaceResult store_new_file(const fs::path& target, std::string_view bytes) {
  return place(target, [&](int fd) { return files::write_all(fd, bytes); });
}

PlaceResult copy_to_new_file(const fs::path& from, const fs::path& target) {
  return place(target, [&](int fd) {
    int in = files::retry_on_eintr([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0) return errno;
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
      ssize_t n = files::retry_on_eintr([&] { return ::read(in, buffer, sizeof buffer); });
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      if ((error = files::write_all(fd, buffer, static_cast<std::size_t>(n))) != 0) break;
    }
    ::close(in);
    return error;
  });
}

PlaceResult link_to_new_file(const fs::path& from, const fs::path& target) {
  struct stat st;
  // A symbolic link is copied through, as the copy reads it: a link to it
  // would name the link, not the picture.
  if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::link(from.c_str(), target.c_str()) == 0) return {Placed::stored};
    if (errno == EEXIST) return {Placed::target_exists};
  }
  return copy_to_new_file(from, target);
}

Result<std::string> read_whole_file(const fs::path& path) {
  int fd = files::retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return fail(files::os_error(errno));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = files::retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(files::os_error(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace quenza::cloud::sync::detail
