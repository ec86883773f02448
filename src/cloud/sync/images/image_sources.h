// What an image element's picture reference is, and the small decisions the
// picture uploads, adoptions and the legacy source reconcile share. All pure
// text work, except local_cache_file_name, which reads one file's metadata.
//
// A reference is one of:
//   - a local file: a bare name of the images folder, or a path (leading "/",
//     a backslash, a "file:" prefix, a drive letter);
//   - a storage path of the object store: relative segments joined by "/",
//     the second of which is the folder id of the board the object is filed
//     under;
//   - anything else (an address with a scheme, a data URL, the empty text).
// Everything is compared byte for byte: no case folding, no trimming, no
// percent-decoding.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "cloud/client/cloud_error.h"
#include "model/board.h"

namespace quenza::cloud::sync {

// Whether the reference names a local file that this computer has to upload.
bool is_local_image_source(std::string_view src);

// Whether the reference is a storage path filed under another board's folder
// than `board_folder_id` (any storage path when there is no folder id). A
// storage path with an empty board segment counts as nobody's: false.
bool is_foreign_board_cloud_path(std::string_view src, std::optional<std::string_view> board_folder_id);

// The folder id the board's pictures are filed under in the object store:
// its cloud id when it has one, else its own id.
std::string board_folder_id(const model::Board& board);

// A local reference without any path in it: not empty, no "/", "\" or ":".
bool is_bare_file_name(std::string_view src);

// The name of the file in `images_dir` that holds a copy of the storage
// path's picture (its last segment), when that name is a plain name in valid
// UTF-8 and a regular file of that name is there (links followed).
std::optional<std::string> local_cache_file_name(std::string_view storage_path,
                                                 const std::filesystem::path& images_dir);

// The storage path a cloud element row's `data` holds under `key` ("src" or
// "thumbnailSrc") when it is a safe storage path (no ".." segment, not a
// rejected source) whose last segment is exactly `local_name`. `data` may be
// null (no row).
std::optional<std::string> cloud_path_for_local_name(const boost::json::value* data, std::string_view local_name,
                                                     std::string_view key);

// The `code` string of an error whose text is a JSON object with one
// ("image_unsupported", "source_unsupported"); none for the kinds that carry
// no server body (sync-version conflict, board not found, parent refused).
std::optional<std::string> cloud_error_code(const CloudError& error);

// The text with the query and fragment of every address in it replaced by
// "?<redacted>": presigned addresses carry their signature there, and no log
// line or error text may show it.
std::string redact_url_queries(std::string_view text);

}  // namespace quenza::cloud::sync
