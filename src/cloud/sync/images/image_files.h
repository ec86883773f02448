// Private to src/cloud/sync/: putting a picture file into the images folder
// without ever replacing one that is there. Pictures go through a temporary
// name of their own ("{stem}.tmp.{pid}.{n}", which the start-up sweep
// removes after a crash) and a rename that refuses to replace its target, so
// two pictures with the same stem never share a temporary file, and a file
// that appeared in between always wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::cloud::sync::detail {

enum class Placed { stored, target_exists, failed };

struct PlaceResult {
  Placed placed = Placed::failed;
  int error = 0;            // failed: the errno
  bool write_step = false;  // failed while writing the temporary file (not while renaming)
};

// Writes `bytes` under `target` unless something exists there by the time
// the complete file is moved in.
PlaceResult store_new_file(const std::filesystem::path& target, std::string_view bytes);

// Copies the file at `from` to `target`, never replacing anything there.
PlaceResult copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& target);

// The same file under a second name: a hard link to `from` when it is a
// plain file (no data written, nothing to flush; pictures are only ever
// replaced by a rename, never written over), else, or where the file system
// takes no link, copy_to_new_file. Never replaces anything at `target`.
PlaceResult link_to_new_file(const std::filesystem::path& from, const std::filesystem::path& target);

// The whole file's bytes; the error is the operating system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quenza::cloud::sync::detail
