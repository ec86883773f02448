// Replacing the installed executable: the new one is written beside it under
// a temporary name, flushed, checked and renamed over it in one step, so the
// installed program is always either the old one or the new one, whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace quenza::updater {

// Why the executable's folder cannot take a new executable (a system
// package, a read-only file system), or none when it can.
std::optional<std::string> install_blocker(const std::filesystem::path& executable);

// A temporary file beside the executable. Removed when dropped uncommitted.
class StagedExecutable {
 public:
  static Result<StagedExecutable> create(const std::filesystem::path& executable);
  StagedExecutable(StagedExecutable&& other) noexcept;
  StagedExecutable& operator=(StagedExecutable&&) = delete;
  ~StagedExecutable();

  Result<void> write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return temp_; }

  // Flushes the file, runs `check` on it as it is on disk, makes it
  // executable and renames it over the executable.
  Result<void> commit(const std::function<Result<void>(const std::filesystem::path&)>& check);

 private:
  StagedExecutable(std::filesystem::path executable, std::filesystem::path temp, int fd)
      : executable_(std::move(executable)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path executable_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// An executable for this machine: an ELF file of the running program's class,
// byte order and machine, runnable or shared-object typed.
Result<void> check_elf_header(const std::filesystem::path& file);

// Removes temporary files of earlier updates beside the executable whose
// process no longer runs (an update cut short by a crash or a kill).
std::size_t remove_stale_update_files(const std::filesystem::path& executable);

}  // namespace quenza::updater
