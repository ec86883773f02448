#include "cloud/sync/images/image_uploads.h"

#include <sys/stat.h>

#include <map>

#include <boost/json.hpp>

#include "cloud/client/cloud_tasks.h"
#include "cloud/client/storage_transfer.h"
#include "cloud/sync/bounded_tasks.h"
#include "cloud/sync/images/image_files.h"
#include "cloud/sync/images/image_sources.h"
#include "files/capped_read.h"
#include "files/os_error.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/image_names.h"

namespace fs = std::filesystem;

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

enum class ImageField { src, thumbnailSrc };

struct ImageFieldRef {
  std::size_t element_index = 0;
  ImageField field = ImageField::src;
};

struct ImageJob {
  std::string source;
  std::vector<ImageFieldRef> refs;
  bool adopt = false;
};

bool is_plain_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_at_all(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The last "/"-separated segment when it is a plain file name in UTF-8.
std::optional<std::string> plain_last_segment(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
      !files::is_valid_utf8(name))
    return std::nullopt;
  return std::string(name);
}

std::string error_text(const CloudError& e) { return redact_url_queries(fmt_cloud_error(e)); }

// Records a final refusal of the file, as the give-up memory answers it.
ImageOutcome record_rejection(const fs::path& path, const std::optional<FileFingerprint>& fingerprint,
                              std::string_view shown, std::string_view reason, RejectedImageCause cause) {
  auto rejection = remember_upload_give_up(path, fingerprint, shown, reason, cause);
  if (!rejection) return ImageNotDone{};
  return *rejection;
}

// Copies the picture under the name it has in the cloud, so that a later
// pull finds it locally; never replaces a file.
void mirror_under(const fs::path& from, const fs::path& to, std::string_view failure_line) {
  if (exists_at_all(to)) return;
  auto placed = detail::copy_to_new_file(from, to);
  if (placed.placed == detail::Placed::failed)
    log::warn(kSyncLog, "{} {}: {}", failure_line, to.string(), files::os_error(placed.error));
}

runtime::Task<ImageOutcome> reupload_refused_adoption(CloudClient client, std::string access_token,
                                                      std::string board_folder_id, std::string source,
                                                      fs::path images_dir, std::optional<CloudError> refusal) {
  std::string reason = refusal ? error_text(*refusal) : std::string("refused earlier this session");
  auto cache = local_cache_file_name(source, images_dir);
  if (!cache) {
    log::warn(kSyncLog,
              "Cannot adopt {}: the server will not copy it ({}) and there is no local cache file; leaving the "
              "element untouched",
              source, reason);
    co_return ImageNotDone{};
  }
  log::info(kSyncLog, "Adoption of {} refused ({}); re-uploading the cached file instead", source, reason);
  auto upload = upload_board_image(std::move(client), std::move(access_token), std::move(board_folder_id),
                                   std::move(*cache), std::move(images_dir));
  ImageOutcome outcome = co_await std::move(upload);
  co_return outcome;
}

}  // namespace

CloudResult<std::string> adopt_image(const CloudClient& client, std::string_view access_token,
                                     std::string_view board_folder_id, std::string_view source) {
  if (auto valid = security::validate_id(board_folder_id, "board"); !valid)
    return CloudError::unknown(valid.message());
  if (source.empty()) return CloudError::unknown("Refusing to adopt an empty source path");
  HttpRequest request = function_request(client, "POST", "upload-to-wasabi", access_token);
  boost::json::object body{{"mode", "adopt"}, {"board_id", board_folder_id}, {"path", source}};
  set_json_body(request, boost::json::serialize(body));
  auto sent = send_request(client.http, request, "adopting image");
  if (!sent) return std::move(sent).error();
  HttpResponse& r = sent->response;
  if (r.status < 200 || r.status > 299) {
    log::warn(kClientLog, "adopt_image failed for '{}' onto board {}: {} - {}", source, board_folder_id, r.status,
              redact_url_queries(r.body));
    return cloud_error_from_status(r.status, std::move(r.body));
  }
  boost::system::error_code ec;
  boost::json::value answer = boost::json::parse(r.body, ec);
  if (ec) return CloudError::unknown(format("Failed to parse adopt response: {}", ec.message()));
  if (!answer.is_object()) return CloudError::unknown("Failed to parse adopt response: not a JSON object");
  const auto* path = answer.as_object().if_contains("path");
  if (path && !path->is_null() && !path->is_string())
    return CloudError::unknown("Failed to parse adopt response: path is not a string");
  if (!path || path->is_null() || path->as_string().empty())
    return CloudError::unknown(format("adopt returned no path for {}", source));
  return std::string(path->as_string());
}

runtime::Task<ImageOutcome> upload_board_image(CloudClient client, std::string access_token,
                                               std::string board_folder_id, std::string source, fs::path images_dir) {
  std::optional<std::string> file_name;
  if (is_bare_file_name(source))
    file_name = source;
  else
    file_name = storage::file_name_in_dir(images_dir, source);
  if (!file_name) {
    log::warn(kSyncLog, "Image path is not a file in the images directory, skipping: {}", source);
    co_return ImageNotDone{};
  }
  fs::path path = images_dir / *file_name;
  if (!is_plain_file(path)) {
    if (auto webp = images::optimized_image_name(*file_name); webp && is_plain_file(images_dir / *webp)) {
      log::info(kSyncLog, "Image {} is gone and its optimized {} is on disk; uploading that instead (#3043)",
                *file_name, *webp);
      path = images_dir / *webp;
    }
  }
  if (!security::ensure_path_within(images_dir, path)) {
    log::warn(kSyncLog, "Image path outside images directory, skipping: {}", source);
    co_return ImageNotDone{};
  }
  const auto fingerprint = file_fingerprint(path);
  const std::string last = path.filename().string();
  const bool last_is_text = files::is_valid_utf8(last);
  const std::string shown = last_is_text ? last : source;
  if (auto known = find_upload_give_up(path, fingerprint, shown)) co_return *known;
  const std::string upload_name = last_is_text ? last : std::string("image.png");

  auto reading = images::read_image_for_upload(path.string());
  auto read = co_await std::move(reading);
  if (!read) {
    const auto& e = read.error();
    using K = images::UploadReadError::Kind;
    if (e.kind == K::ReadFailed) {
      log::warn(kSyncLog, "Could not read image file {} (the filesystem, not the file): {}", shown, e.message);
      co_return ImageNotDone{};
    }
    if (e.kind == K::TaskFailed) {
      log::error(kSyncLog, "Image read task failed for {} (not a problem with the file): {}", source, e.message);
      co_return ImageNotDone{};
    }
    log::warn(kSyncLog, "Invalid or undecodable image file {} (offered as {}): {}", shown, source, e.message);
    auto cause = upload_read_error_cause(e);
    if (!cause) co_return ImageNotDone{};  // missing, or not a regular file
    co_return record_rejection(path, fingerprint, shown, upload_read_error_reason(e), *cause);
  }

  images::ImageFileForUpload& file = read.value();
  std::optional<std::pair<std::string, RejectedImageCause>> refusal;
  if (file.mime_type != "image/jpeg" && file.mime_type != "image/png" && file.mime_type != "image/webp" &&
      file.mime_type != "image/gif") {
    refusal.emplace(format("the cloud does not accept {} files (only JPEG, PNG, WebP and GIF)", file.mime_type),
                    RejectedImageCause::unsupportedType);
  } else if (file.width > kMaxCloudImageSide || file.height > kMaxCloudImageSide) {
    refusal.emplace(format("it is {}x{} pixels, over the cloud's {}x{} limit", file.width, file.height,
                           kMaxCloudImageSide, kMaxCloudImageSide),
                    RejectedImageCause::oversize);
  }
  if (refusal) {
    log::warn(kSyncLog, "Not offering {} to the cloud: {}", shown, refusal->first);
    co_return record_rejection(path, fingerprint, shown, refusal->first, refusal->second);
  }

  std::string bytes(file.data.begin(), file.data.end());
  file.data = {};
  ImageUpload upload{board_folder_id, {}, upload_name, file.mime_type, file.width, file.height};
  auto sending = upload_image_to_storage_task(client, access_token, std::move(bytes), std::move(upload));
  auto stored = co_await std::move(sending);
  if (!stored) {
    const CloudError& e = stored.error();
    log::warn(kSyncLog, "Failed to upload image {}: {}", source, error_text(e));
    if (e.kind == CloudErrorKind::ClientError && e.status == 400 && cloud_error_code(e) == "image_unsupported")
      co_return record_rejection(path, fingerprint, shown, "the cloud will not accept this image",
                                 RejectedImageCause::cloudRefused);
    co_return ImageNotDone{};
  }
  log::info(kSyncLog, "Uploaded image {} -> {}", source, *stored);
  if (auto cloud_name = plain_last_segment(*stored); cloud_name && security::validate_filename(*cloud_name))
    mirror_under(path, images_dir / *cloud_name, "Failed to mirror local file to cloud-keyed name");
  co_return ImageStored{std::move(*stored)};
}

runtime::Task<ImageOutcome> adopt_cloud_image(CloudClient client, std::string access_token,
                                              std::string board_folder_id, std::string source, fs::path images_dir) {
  if (is_adoption_refused(source)) {
    auto reupload = reupload_refused_adoption(std::move(client), std::move(access_token), std::move(board_folder_id),
                                              std::move(source), std::move(images_dir), std::nullopt);
    ImageOutcome outcome = co_await std::move(reupload);
    co_return outcome;
  }
  auto adopted = co_await runtime::run_blocking([&] { return adopt_image(client, access_token, board_folder_id, source); });
  if (adopted) {
    const std::string& copy = *adopted;
    log::info(kSyncLog, "Adopted image {} onto board {} as {}", source, board_folder_id, copy);
    auto from = plain_last_segment(source);
    auto to = plain_last_segment(copy);
    if (from && to && security::validate_filename(*from) && security::validate_filename(*to) &&
        is_plain_file(images_dir / *from))
      mirror_under(images_dir / *from, images_dir / *to, "Failed to mirror adopted image cache to");
    co_return ImageStored{copy};
  }
  CloudError error = std::move(adopted).error();
  if (error.kind == CloudErrorKind::ClientError && error.status == 415 &&
      cloud_error_code(error) == "source_unsupported")
    remember_adoption_refused(source, error);
  if (is_adoption_refused(source) || error.kind == CloudErrorKind::PermissionDenied ||
      error.kind == CloudErrorKind::NotFound) {
    auto reupload = reupload_refused_adoption(std::move(client), std::move(access_token), std::move(board_folder_id),
                                              std::move(source), std::move(images_dir), std::move(error));
    ImageOutcome outcome = co_await std::move(reupload);
    co_return outcome;
  }
  log::warn(kSyncLog, "Adoption of {} deferred (transient): {}", source, error_text(error));
  co_return ImageNotDone{};
}

runtime::Task<ImageUploadSummary> upload_board_images(Result<fs::path> images_dir, CloudClient client,
                                                      std::string access_token, std::string board_folder_id,
                                                      model::BoardData& board, std::size_t permits) {
  ImageUploadSummary summary;
  if (!images_dir) {
    log::warn(kSyncLog, "Cannot resolve images directory, skipping image uploads: {}", images_dir.message());
    for (const auto& element : board.elements) {
      const auto* image = element.get_if<model::ImageElement>();
      if (!image) continue;
      summary.failed += is_local_image_source(image->src);
      summary.failed += image->thumbnailSrc && is_local_image_source(*image->thumbnailSrc);
    }
    co_return summary;
  }
  const fs::path dir = *images_dir;

  std::vector<ImageJob> jobs;
  std::map<std::string, std::size_t, std::less<>> adoption_jobs;
  auto plan = [&](const std::string& value, std::size_t index, ImageField field) {
    if (is_local_image_source(value)) {
      if (images::is_conversion_in_flight(value))
        ++summary.mid_optimization;
      else
        jobs.push_back(ImageJob{value, {{index, field}}, false});
      return;
    }
    if (!is_foreign_board_cloud_path(value, board_folder_id)) return;
    // Refused for good earlier, and nothing here to upload in its place.
    if (is_adoption_refused(value) && !local_cache_file_name(value, dir)) return;
    if (auto known = adoption_jobs.find(value); known != adoption_jobs.end()) {
      jobs[known->second].refs.push_back({index, field});
      return;
    }
    adoption_jobs.emplace(value, jobs.size());
    jobs.push_back(ImageJob{value, {{index, field}}, true});
  };
  for (std::size_t i = 0; i < board.elements.size(); ++i) {
    const auto* image = board.elements[i].get_if<model::ImageElement>();
    if (!image) continue;
    plan(image->src, i, ImageField::src);
    if (image->thumbnailSrc) plan(*image->thumbnailSrc, i, ImageField::thumbnailSrc);
  }
  if (jobs.empty()) co_return summary;

  std::vector<std::function<runtime::Task<ImageOutcome>()>> tasks;
  for (const auto& job : jobs) {
    if (job.adopt)
      tasks.push_back([client, access_token, board_folder_id, source = job.source, dir] {
        return adopt_cloud_image(client, access_token, board_folder_id, source, dir);
      });
    else
      tasks.push_back([client, access_token, board_folder_id, source = job.source, dir] {
        return upload_board_image(client, access_token, board_folder_id, source, dir);
      });
  }
  auto finished = co_await detail::run_bounded(std::move(tasks), permits);

  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const ImageJob& job = jobs[j];
    if (!finished.results[j]) {
      log::warn(kSyncLog, "Image upload task failed to join: {}", finished.faults[j]);
      ++summary.failed;
      continue;
    }
    ImageOutcome& outcome = *finished.results[j];
    if (const auto* stored = std::get_if<ImageStored>(&outcome)) {
      for (const auto& ref : job.refs) {
        if (ref.element_index >= board.elements.size()) continue;
        auto* image = board.elements[ref.element_index].get_if<model::ImageElement>();
        if (!image) continue;
        if (ref.field == ImageField::src) {
          image->src = stored->storage_path;
        } else {
          if (!image->thumbnailSrc) continue;
          image->thumbnailSrc = stored->storage_path;
        }
        ++summary.uploaded;
      }
      continue;
    }
    auto* rejection = std::get_if<ImageRejection>(&outcome);
    if (!job.adopt) {
      summary.failed += job.refs.size();
      if (rejection) summary.rejected.push_back(std::move(*rejection));
      continue;
    }
    if (rejection) {
      // The board still syncs, pointing at the other board's copy.
      rejection->blocks_sync = false;
      summary.rejected.push_back(std::move(*rejection));
    } else {
      log::info(kSyncLog, "Leaving an image on another board's storage key for now; will retry next sync");
    }
  }
  co_return summary;
}

}  // namespace quenza::cloud::sync
