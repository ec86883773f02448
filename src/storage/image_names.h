// Small pure decisions about image file names shared by board opening and
// the image upload.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenza::storage {

// The file name of `path` when it is an absolute path naming an entry
// directly inside `folder` (compared component by component, no ".."
// anywhere); nothing otherwise. Does not touch the disk.
std::optional<std::string> file_name_in_dir(const std::filesystem::path& folder,
                                            std::string_view path);

}  // namespace quenza::storage
