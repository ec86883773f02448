/*
 * Turns a board's picture references into files in the images folder and sums up the outcome for
 * the caller. bring_board_pictures gathers the references, leaves early when there is nothing to
 * fetch or no folder, and otherwise runs the given fetch or the sequential default. The default
 * maps each download's status and transient flag to a PictureOutcome, and the summary counts new
 * files and reports only failures worth retrying.
 */
#include "cloud/sync/images/board_pictures.h"

#include "cloud/sync/images/image_downloads.h"
#include "logging/format.h"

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
    PictureOutcome o{path, Status::failed, got.error};
    switch (got.status) {
      case ImageDownloadStatus::downloaded: o.status = Status::downloaded; break;
      case ImageDownloadStatus::already_present: o.status = Status::already_present; break;
      // A lasting failure becomes refused, which bring_board_pictures does not count as a problem,
      // so a missing object does not mark the board as failed.
      case ImageDownloadStatus::failed: o.status = got.transient ? Status::failed : Status::refused; break;
    }
    out.push_back(std::move(o));
  }
  return out;
}

PicturesBrought bring_board_pictures(const Result<fs::path>& images_dir, const CloudClient& client,
                                     const std::string& access_token, const model::BoardData& board,
                                     const BoardPictureFetch& fetch) {
  PicturesBrought out;
  out.refs = board_picture_refs(board);
  // Tested before images_dir, so a board without cloud pictures reports no problem even when the
  // folder could not be resolved.
  if (out.refs.empty()) return out;
  if (!images_dir) {
    out.problem = "Failed to download the board's pictures: " + images_dir.message();
    return out;
  }
  std::vector<PictureOutcome> outcomes = fetch ? fetch(client, access_token, *images_dir, board, out.refs)
                                               : fetch_board_pictures(client, access_token, *images_dir, board, out.refs);
  // Points into outcomes, which must not grow or be moved from while these pointers are in use.
  std::vector<const PictureOutcome*> failed;
  for (const auto& o : outcomes) {
    if (o.status == PictureOutcome::Status::downloaded) ++out.downloaded;
    if (o.status == PictureOutcome::Status::failed) failed.push_back(&o);
  }
  // Only the first failure is spelled out: one downloaded, two failed and one refused give
  // downloaded = 1 and a message saying 2.
  if (!failed.empty())
    out.problem = format("Failed to download {} of the board's pictures ({}: {})", failed.size(), failed.front()->path,
                         failed.front()->error);
  return out;
}

}  // namespace quenza::cloud::sync
