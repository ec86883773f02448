/*
 * Stages a new program file in the executable's own folder and moves it into place with a rename.
 * The order is create, then write for each piece, then commit; once the file is closed, write and
 * commit return an error. The descriptor and the committed flag record what is still to be cleaned
 * up, and discard acts on them from commit's failure paths and from the destructor. Temporary
 * names carry the process id, which remove_stale_update_files reads back to find leftovers.
 */
#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "files/write_all.h"

namespace quenza::updater {
namespace fs = std::filesystem;
namespace {

// Keeps the names of several staged files of one process apart; atomic, so threads creating them
// at once get different numbers.
std::atomic<std::uint64_t> g_counter{0};

// ".{name}.update.{pid}.{n}": hidden, and named after the writing process so
// that a later start can tell an abandoned one from a running update.
std::string temp_prefix(const fs::path& executable) { return "." + executable.filename().string() + ".update."; }

std::string errno_text(int err) { return std::strerror(err); }

std::string write_error(const fs::path& path, int err) {
  if (err == ENOSPC || err == EDQUOT)
    return "Not enough disk space to write the update beside " + path.string() + ": " + errno_text(err);
  if (err == EACCES || err == EPERM || err == EROFS)
    return "permission denied writing the update beside " + path.string() + ": " + errno_text(err);
  return "Could not write the update beside " + path.string() + ": " + errno_text(err);
}

Result<void> sync_folder(const fs::path& folder) {
  // A rename changes the folder, not the file, so the folder itself has to be flushed for the new
  // entry to survive a power loss.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("Could not open " + folder.string() + " to flush it: " + errno_text(errno));
  int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  // EINVAL is let through because it means that this kind of file does not support fsync.
  if (rc != 0 && err != EINVAL) return fail("Could not flush " + folder.string() + ": " + errno_text(err));
  return ok();
}

}  // namespace

std::optional<std::string> install_blocker(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  // access() says yes to root everywhere but on read-only file systems;
  // creating a file is the question that matters.
  fs::path probe = folder / (temp_prefix(executable) + std::to_string(::getpid()) + ".probe");
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int err = errno;
    return "the folder " + folder.string() + " cannot be written (" + errno_text(err) + ")";
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

Result<StagedExecutable> StagedExecutable::create(const fs::path& executable) {
  // The temporary file must be in the same folder, since rename does not work across file systems.
  // For an executable named app and process 123 the first name is ".app.update.123.0".
  fs::path temp = executable.parent_path() /
                  (temp_prefix(executable) + std::to_string(::getpid()) + "." + std::to_string(g_counter++));
  // O_EXCL refuses a name that already exists, and mode 0600 keeps the file from being runnable
  // until commit sets the final mode.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(write_error(executable, errno));
  return StagedExecutable(executable, temp, fd);
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : executable_(std::move(other.executable_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      size_(other.size_),
      committed_(other.committed_) {
  // Otherwise both objects would close the same descriptor.
  other.fd_ = -1;
  other.committed_ = true;  // nothing left for the moved-from object to remove
}

StagedExecutable::~StagedExecutable() { discard(); }

// A second call does nothing, because the first clears the descriptor and sets committed_. That
// flag therefore means "no temporary file left to remove", not only that the rename succeeded.
void StagedExecutable::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!committed_) {
    ::unlink(temp_.c_str());
    committed_ = true;
  }
}

Result<void> StagedExecutable::write(std::string_view bytes) {
  if (fd_ < 0) return fail("The update's temporary file is closed");
  if (int err = files::write_all(fd_, bytes)) return fail(write_error(executable_, err));
  size_ += std::uint64_t(bytes.size());
  return ok();
}

Result<void> StagedExecutable::commit(const std::function<Result<void>(const fs::path&)>& check) {
  if (fd_ < 0) return fail("The update's temporary file is closed");
  // The contents go to disk before the rename; in the other order a crash could leave the
  // installed name pointing at incomplete data.
  if (::fsync(fd_) != 0) {
    auto message = write_error(executable_, errno);
    discard();
    return fail(message);
  }
  ::close(fd_);
  fd_ = -1;
  // Runs while the installed program is still untouched, so a refusal costs only the temporary
  // file.
  if (auto checked = check(temp_); !checked.ok()) {
    discard();
    return checked.error();
  }
  // The installed program's permissions, at least runnable by its owner.
  mode_t mode = 0755;
  struct stat st {};
  // An installed mode of 0644 becomes 0744. If there is no installed file to ask, 0755 stays.
  if (::stat(executable_.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR | S_IRUSR;
  if (::chmod(temp_.c_str(), mode) != 0) {
    auto message = write_error(executable_, errno);
    discard();
    return fail(message);
  }
  if (::rename(temp_.c_str(), executable_.c_str()) != 0) {
    // discard makes system calls of its own that may change errno.
    int err = errno;
    discard();
    if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)
      return fail("permission denied replacing " + executable_.string() + ": " + errno_text(err));
    return fail("Could not replace " + executable_.string() + ": " + errno_text(err));
  }
  // The temporary name no longer exists. An error from the folder flush below is returned even
  // though the new executable is already in place.
  committed_ = true;
  // The rename is on disk once the folder is.
  return sync_folder(executable_.parent_path());
}

Result<void> check_elf_header(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Could not read the downloaded package: " + errno_text(errno));
  Elf64_Ehdr header{};
  ssize_t n = ::pread(fd, &header, sizeof header, 0);
  ::close(fd);
  if (n != ssize_t(sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return fail("The downloaded package is not a Linux executable (no ELF header)");
  // Reading a 32-bit file through Elf64_Ehdr works for these checks, because e_ident, e_type and
  // e_machine have the same offsets in both layouts.
  const bool is64 = sizeof(void*) == 8;
  const unsigned char want_class = is64 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char want_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
  const std::uint16_t want_machine = EM_X86_64;
#elif defined(__aarch64__)
  const std::uint16_t want_machine = EM_AARCH64;
#else
  // Compares the file's machine with itself, so on other architectures only class and byte order
  // decide.
  const std::uint16_t want_machine = header.e_machine;
#endif
  if (header.e_ident[EI_CLASS] != want_class || header.e_ident[EI_DATA] != want_data ||
      header.e_machine != want_machine)
    return fail("The downloaded package is an executable for another kind of machine");
  // Position-independent executables are typed ET_DYN, the same as shared libraries.
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return fail("The downloaded package is not a runnable program");
  return ok();
}

// Call it before this process stages an update: files with its own id are taken for leftovers and
// removed. A folder that cannot be read ends the loop and is not reported.
std::size_t remove_stale_update_files(const fs::path& executable) {
  std::error_code ec;
  std::string prefix = temp_prefix(executable);
  std::size_t removed = 0;
  for (fs::directory_iterator it(executable.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string rest = name.substr(prefix.size());
    // For ".app.update.123.0" the rest is "123.0", the dot is at 3 and the id is 123. A probe file
    // left by install_blocker matches too.
    auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0) continue;
    long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    // Text that is not a number parses as 0. Zero and negative ids must not reach kill, where they
    // stand for process groups.
    if (pid <= 0) continue;
    // This process has written nothing yet; a file with its id is an earlier one's.
    bool alive = pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
    // Signal 0 sends nothing and only tests whether the process exists; EPERM means it exists but
    // belongs to another user.
    if (alive) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so symbolic links need the separate test.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (fs::remove(it->path(), type_ec)) ++removed;
  }
  return removed;
}

}  // namespace quenza::updater
