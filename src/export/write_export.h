// Writing an export so that a failure never costs the user the file that was
// there before: the bytes go to a hidden temporary file beside the target,
// which then replaces the target by a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace quenza::export_file {

// Fails with "Failed to write export: {}" (the system's error text). The new
// file keeps the permission bits of the file it replaces (else 0666 before the
// file-creation mask); a symbolic link is followed, so the file it points to
// is replaced, not the link.
Result<void> write_export_file(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes);

}  // namespace quenza::export_file
