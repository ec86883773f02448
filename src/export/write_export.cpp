#include "export/write_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "files/os_error.h"
#include "files/write_all.h"

namespace quenza::export_file {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

// The text stays the bare system message the page has always shown; the
// code beside it tells a full disk from the rest.
Error write_error(int err) {
  return Error::coded(files::os_error_code(err), "Failed to write export: " + std::string(std::strerror(err)));
}

std::filesystem::path resolve_link(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(target, ec)) return target;
  auto real = std::filesystem::weakly_canonical(target, ec);
  return ec ? target : real;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  return files::write_all(fd, bytes.data(), bytes.size()) == 0;
}

}  // namespace

Result<void> write_export_file(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes) {
  const std::filesystem::path real = resolve_link(target);
  const std::filesystem::path temp =
      real.parent_path() / ("." + real.filename().string() + ".tmp." + std::to_string(::getpid()) +
                            "." + std::to_string(temp_counter.fetch_add(1)));

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return write_error(errno);

  int err = 0;
  struct stat old {};
  if (::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0)
    err = errno;
  if (!err && !write_all(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), real.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return write_error(err);
  }

  // The rename is durable once the folder is flushed; failing that is no
  // reason to report the export as failed.
  const int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return ok();
}

}  // namespace quenza::export_file
