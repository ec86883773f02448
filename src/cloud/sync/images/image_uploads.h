// A board's pictures into cloud storage before the board itself is pushed.
//
// For every image element's `src` and `thumbnailSrc`: a local file of the
// images folder is uploaded under the board's storage folder; a storage path
// filed under another board is adopted (copied by the server under this
// board's folder); anything else is left alone. The element fields are then
// rewritten to the new storage paths, in the caller's board data only; the
// caller persists them, reports the rejections and holds the board's push
// back while a local picture failed or is still being converted to WebP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/images/image_refusals.h"
#include "core/result.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

inline constexpr std::uint32_t kMaxCloudImageSide = 10'000;

struct ImageStored {
  std::string storage_path;
  bool operator==(const ImageStored&) const = default;
};
struct ImageNotDone {
  bool operator==(const ImageNotDone&) const = default;
};
// One picture's outcome: stored under this board (the path now holding it),
// not done this time (logged; tried again at the next sync), or rejected.
using ImageOutcome = std::variant<ImageStored, ImageNotDone, ImageRejection>;

struct ImageUploadSummary {
  std::vector<ImageRejection> rejected;  // in job order
  std::uint64_t uploaded = 0;            // element fields rewritten to a storage path
  std::uint64_t failed = 0;              // element fields whose local picture was not stored
  std::uint64_t mid_optimization = 0;    // local fields skipped: WebP conversion still running
  bool operator==(const ImageUploadSummary&) const = default;
};

// Uploads and adopts the pictures of `board` for the folder `board_folder_id`
// (board_folder_id() of its record), at most max(permits, 1) at a time, and
// rewrites its image fields. `images_dir` is the current data root's images
// folder, or the error of resolving it (then nothing runs and every local
// field counts as failed). The caller owns `board` until the task has ended;
// only this call's own task writes to it. Never fails.
runtime::Task<ImageUploadSummary> upload_board_images(Result<std::filesystem::path> images_dir, CloudClient client,
                                                      std::string access_token, std::string board_folder_id,
                                                      model::BoardData& board, std::size_t permits);

// One local picture: `source` is a bare file name of `images_dir` or an
// absolute path directly in it.
runtime::Task<ImageOutcome> upload_board_image(CloudClient client, std::string access_token,
                                               std::string board_folder_id, std::string source,
                                               std::filesystem::path images_dir);

// One storage path of another board, copied under `board_folder_id`; when the
// server refuses for good, its local cache copy (if any) is uploaded instead.
runtime::Task<ImageOutcome> adopt_cloud_image(CloudClient client, std::string access_token,
                                              std::string board_folder_id, std::string source,
                                              std::filesystem::path images_dir);

// The adoption request itself ("upload-to-wasabi", mode "adopt"): the new
// storage path, or the error. Blocking.
CloudResult<std::string> adopt_image(const CloudClient& client, std::string_view access_token,
                                     std::string_view board_folder_id, std::string_view source);

}  // namespace quenza::cloud::sync
