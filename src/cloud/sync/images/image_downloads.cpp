/*
 * Downloads cloud pictures into the images folder, singly or as a bounded batch, and reports an
 * outcome for each path. Paths come from the board's image elements; each is reduced to a local
 * file name, checked against the folder, fetched, and stored without replacing an existing file.
 * The blocking function does that work, and the coroutines wrap it in run_blocking and spread it
 * over several jobs. Failures travel as outcomes with a transient flag that tells callers whether
 * another attempt may help.
 */
#include "cloud/sync/images/image_downloads.h"

#include <sys/stat.h>

#include <set>

#include "cloud/client/storage_transfer.h"
#include "cloud/sync/bounded_tasks.h"
#include "cloud/sync/images/image_files.h"
#include "cloud/sync/images/image_refusals.h"
#include "cloud/sync/images/image_sources.h"
#include "files/os_error.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

ImageDownloadOutcome failed(std::string storage_path, std::string file_name, std::string error, bool transient) {
  return {std::move(storage_path), ImageDownloadStatus::failed, std::move(file_name), std::move(error), transient};
}

// Failures that another attempt may mend: the network, the server, the
// token, the rate limit. A missing object or one that is no acceptable
// picture answers the same way every time.
bool is_transient(const CloudError& e) {
  switch (e.kind) {
    case CloudErrorKind::Network:
    case CloudErrorKind::ServerError:
    case CloudErrorKind::RateLimited:
    case CloudErrorKind::PermissionDenied:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Sources that are not cloud storage paths are skipped. The set drops repeats while the vector
// keeps the order of first use, so elements with src A, B, A yield A, B.
std::vector<std::string> cloud_image_paths(const model::BoardData& board) {
  std::vector<std::string> paths;
  std::set<std::string, std::less<>> seen;
  auto keep = [&](const std::string& src) {
    if (security::is_cloud_storage_path(src) && seen.insert(src).second) paths.push_back(src);
  };
  for (const auto& element : board.elements) {
    const auto* image = element.get_if<model::ImageElement>();
    if (!image) continue;
    keep(image->src);
    if (image->thumbnailSrc) keep(*image->thumbnailSrc);
  }
  return paths;
}

std::string cloud_image_local_name(std::string_view storage_path) {
  // The platform's last component: trailing separators and "." components
  // do not count; ".." (or nothing at all) leaves no name.
  std::string_view rest = storage_path;
  // Each pass that continues has cut off a "." component, so the loop ends. For "u/pic.webp/./"
  // the slash goes first, then ".", leaving "u/pic.webp/" and finally "pic.webp".
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    auto slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == ".") {
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
      continue;
    }
    // "a/.." and "///" both end here and get a generated name, which differs on each call.
    if (last.empty() || last == "..") return "downloaded-image-" + storage::new_uuid_v4() + ".webp";
    return std::string(last);
  }
}

std::uint64_t BoardImageDownloads::downloaded() const {
  std::uint64_t n = 0;
  // The comparison adds 1 or 0. Pictures already present are counted neither here nor in failed().
  for (const auto& p : pictures) n += p.status == ImageDownloadStatus::downloaded;
  return n;
}

std::uint64_t BoardImageDownloads::failed() const {
  std::uint64_t n = 0;
  for (const auto& p : pictures) n += p.status == ImageDownloadStatus::failed;
  return n;
}

ImageDownloadOutcome download_cloud_image_blocking(const CloudClient& client, std::string_view access_token,
                                                   std::string_view storage_path, const fs::path& images_dir) {
  const std::string path(storage_path);
  std::string name = cloud_image_local_name(storage_path);
  // The name must pass before it is joined to images_dir, since it comes from the board's data. A
  // rejected name is not transient: the same path would give it again.
  if (auto valid = security::validate_filename(name); !valid) {
    log::warn(kSyncLog, "Invalid filename extracted from cloud path: {}", valid.message());
    return failed(path, {}, "Invalid filename extracted from cloud path: " + valid.message(), false);
  }
  const fs::path target = images_dir / name;
  struct stat st;
  // Looking first saves the network request. lstat does not follow links, so even a dangling
  // symlink of that name counts as present. When lstat fails for whatever reason, the download
  // goes ahead.
  if (::lstat(target.c_str(), &st) == 0) return {path, ImageDownloadStatus::already_present, name, {}};

  auto bytes = download_storage_image(client, access_token, storage_path);
  if (!bytes) {
    // Redacted once, before the text goes to both the log and the outcome, because the outcome's
    // error is later shown in sync results.
    std::string text = redact_url_queries(fmt_cloud_error(bytes.error()));
    log::warn(kSyncLog, "Failed to download image: {}", text);
    return failed(path, name, "Failed to download image: " + text, is_transient(bytes.error()));
  }
  // An empty body is not stored, as the file would then pass the lstat check above and block later
  // downloads. It is reported as lasting, not transient.
  if (bytes->empty()) {
    log::warn(kSyncLog, "Downloaded empty image data for cloud path");
    return failed(path, name, "Downloaded empty image data for cloud path", false);
  }

  // The lstat check cannot rule out a file that appears during the download, so the store step
  // reports an existing target as its own case.
  detail::PlaceResult placed = detail::store_new_file(target, *bytes);
  switch (placed.placed) {
    case detail::Placed::stored:
      log::info(kSyncLog, "Downloaded cloud image -> {} ({} bytes)", name, bytes->size());
      return {path, ImageDownloadStatus::downloaded, name, {}};
    case detail::Placed::target_exists:
      // Another download of the same name landed first; its file stays.
      return {path, ImageDownloadStatus::already_present, name, {}};
    case detail::Placed::failed:
      break;
  }
  // Local disk errors count as transient, since space or permissions may change. write_step tells
  // whether writing the temporary file or renaming it went wrong.
  std::string text = files::os_error(placed.error);
  std::string line = (placed.write_step ? "Failed to write temp image file: " : "Failed to rename temp image file: ") + text;
  log::warn(kSyncLog, "{}", line);
  return failed(path, name, line, true);
}

runtime::Task<ImageDownloadOutcome> download_cloud_image(CloudClient client, std::string access_token,
                                                         std::string storage_path, fs::path images_dir) {
  // The lambda may capture by reference because the parameters are held by value in this
  // coroutine's frame, which stays suspended until the blocking call has finished.
  co_return co_await runtime::run_blocking(
      [&] { return download_cloud_image_blocking(client, access_token, storage_path, images_dir); });
}

runtime::Task<BoardImageDownloads> download_cloud_images(Result<fs::path> images_dir, CloudClient client,
                                                         std::string access_token,
                                                         std::vector<std::string> storage_paths,
                                                         std::size_t max_concurrent) {
  BoardImageDownloads out;
  if (!images_dir) {
    log::warn(kSyncLog, "Cannot resolve images directory, skipping image downloads: {}", images_dir.message());
    // Every path still gets an outcome, so the caller sees which pictures are missing. They are
    // marked transient because the folder may resolve on a later attempt.
    for (auto& p : storage_paths)
      out.pictures.push_back(failed(std::move(p), {}, "Cannot resolve images directory: " + images_dir.message(), true));
    co_return out;
  }
  if (storage_paths.empty()) co_return out;
  std::vector<std::function<runtime::Task<ImageDownloadOutcome>()>> jobs;
  // Each job owns copies of its inputs and passes them by value into the coroutine, so neither
  // depends on this loop's variables. Copying p also leaves storage_paths intact for the messages
  // below.
  for (const auto& p : storage_paths)
    jobs.push_back([client, access_token, p, dir = *images_dir] { return download_cloud_image(client, access_token, p, dir); });
  auto finished = co_await detail::run_bounded(std::move(jobs), max_concurrent);
  // Results are matched to paths by index, so pictures follows the order of storage_paths, not the
  // order of completion. An empty result means the job itself failed, with its reason in faults at
  // the same index.
  for (std::size_t i = 0; i < storage_paths.size(); ++i) {
    if (finished.results[i]) {
      out.pictures.push_back(std::move(*finished.results[i]));
    } else {
      out.pictures.push_back(failed(storage_paths[i], {}, "Image download task failed: " + finished.faults[i], true));
    }
  }
  co_return out;
}

// Adds one error per failed picture, transient or not, and leaves the other outcomes out.
void push_image_download_errors(SyncResult& result, std::string_view board_id, const BoardImageDownloads& downloads) {
  for (const auto& p : downloads.pictures)
    if (p.status == ImageDownloadStatus::failed)
      push_sync_error(result, board_id, "board", format("Picture {} was not downloaded: {}", p.storage_path, p.error),
                      false);
}

runtime::Task<BoardImageDownloads> download_board_images(Result<fs::path> images_dir, CloudClient client,
                                                         std::string access_token, const model::BoardData& board,
                                                         std::size_t max_concurrent) {
  // The board is held by reference and must live until this line has run. After that only the
  // copied paths are used, so the downloads do not depend on it.
  std::vector<std::string> paths = cloud_image_paths(board);
  co_return co_await download_cloud_images(std::move(images_dir), std::move(client), std::move(access_token),
                                           std::move(paths), max_concurrent);
}

}  // namespace quenza::cloud::sync
