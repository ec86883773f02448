// Cloud pictures into the images folder of the current data root.
//
// A picture kept by the backend is named by its storage path; the local copy
// is stored under the path's last segment, the name the front end looks for
// with load_image, so a downloaded picture is found locally from then on.
// A file already there under that name is never replaced and never fetched
// again. A download is written to a temporary name of its own and moved onto
// the final name only complete, by a rename that refuses to replace a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

// The distinct storage paths the board's image elements refer to (`src`,
// then `thumbnailSrc`), in order of first appearance.
std::vector<std::string> cloud_image_paths(const model::BoardData& board);

// The local file name of a storage path: its last component, or
// "downloaded-image-{uuid}.webp" when it has none (empty, a root, or a path
// ending in ".."). Not yet validated.
std::string cloud_image_local_name(std::string_view storage_path);

enum class ImageDownloadStatus {
  downloaded,       // fetched and stored by this call
  already_present,  // a file of that name was there; nothing fetched
  failed,           // nothing stored; `error` says why
};

struct ImageDownloadOutcome {
  std::string storage_path;
  ImageDownloadStatus status = ImageDownloadStatus::failed;
  std::string file_name;  // the local name (empty when the path gave no valid one)
  std::string error;      // failed only; no address query in it
  // Failed for a reason another attempt may mend (the network, the server,
  // the token, the local disk). A picture that failed otherwise (an invalid
  // name, a missing or empty object, not an accepted picture, over 50 MiB)
  // fails the same way at every pull, so it should not hold a board back.
  bool transient = false;
};

struct BoardImageDownloads {
  std::vector<ImageDownloadOutcome> pictures;  // one per distinct path, in order
  std::uint64_t downloaded() const;
  std::uint64_t failed() const;
};

// One picture into `images_dir`. Never throws; every failure is logged at
// warn level and answered as failed, with the images folder as it was.
ImageDownloadOutcome download_cloud_image_blocking(const CloudClient& client, std::string_view access_token,
                                                   std::string_view storage_path,
                                                   const std::filesystem::path& images_dir);
runtime::Task<ImageDownloadOutcome> download_cloud_image(CloudClient client, std::string access_token,
                                                         std::string storage_path,
                                                         std::filesystem::path images_dir);

// The board's cloud pictures (cloud_image_paths), at most max(max_concurrent,
// 1) at a time. The board is read when the task starts: keep it alive until
// then (co_await the call at once). `images_dir` is the current data root's images folder, or
// the error of resolving it (then every picture fails with that error and no
// request is made). Never fails: the caller turns failed pictures into item
// errors of the board.
runtime::Task<BoardImageDownloads> download_board_images(Result<std::filesystem::path> images_dir,
                                                         CloudClient client, std::string access_token,
                                                         const model::BoardData& board, std::size_t max_concurrent);
// The same for paths the caller collected itself.
runtime::Task<BoardImageDownloads> download_cloud_images(Result<std::filesystem::path> images_dir,
                                                         CloudClient client, std::string access_token,
                                                         std::vector<std::string> storage_paths,
                                                         std::size_t max_concurrent);

// Each failed picture as a non-fatal item error of its board (item type
// "board", the board's id), with the reason in the message.
void push_image_download_errors(SyncResult& result, std::string_view board_id, const BoardImageDownloads& downloads);

}  // namespace quenza::cloud::sync
