/*
 * Lists the cloud pictures a board refers to and downloads them one after another on the calling
 * thread. Each reference yields one outcome in the same position, and a failed picture does not
 * stop the ones after it.
 */
#include "cloud/sync/board_pictures.h"

#include "cloud/sync/image_downloads.h"

namespace quenza::cloud::sync {

namespace fs = std::filesystem;

std::vector<std::string> board_picture_refs(const model::BoardData& board) {
  return cloud_image_paths(board);
}

std::vector<PictureOutcome> fetch_board_pictures(const CloudClient& client,
                                                 const std::string& access_token,
                                                 const fs::path& images_dir,
                                                 const model::BoardData&,
                                                 const std::vector<std::string>& refs) {
  using Status = PictureOutcome::Status;
  std::vector<PictureOutcome> out;
  out.reserve(refs.size());
  for (const auto& path : refs) {
    ImageDownloadOutcome got = download_cloud_image_blocking(client, access_token, path, images_dir);
    // Starts as failed and carries the download's error text along; the switch then sets the final
    // status.
    PictureOutcome o{path, Status::failed, got.error};
    switch (got.status) {
      case ImageDownloadStatus::downloaded: o.status = Status::downloaded; break;
      case ImageDownloadStatus::already_present: o.status = Status::already_present; break;
      // A transient failure stays `failed`, while a lasting one becomes `refused`, so callers can
      // tell the two apart.
      case ImageDownloadStatus::failed: o.status = got.transient ? Status::failed : Status::refused; break;
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace quenza::cloud::sync
