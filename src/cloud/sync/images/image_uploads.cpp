/*
 * Moves the pictures of a board's image elements into cloud storage and writes the resulting
 * storage paths back into the elements. upload_board_images turns src and thumbnailSrc values into
 * jobs: local files go through upload_local_images in batches, paths that belong to another board
 * go through adopt_cloud_image. Outcomes come back in job order, and the board is changed only in
 * the last loop, once all transfers are over. A refusal that lies in the file itself is remembered
 * and looked up before the file is read again, while other failures end as ImageNotDone and change
 * nothing. A refused adoption falls back on upload_board_image, which handles a single picture
 * without batching.
 */
#include "cloud/sync/images/image_uploads.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>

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

// Names a field by element index instead of by pointer, because the transfers suspend between
// planning and write-back; the index and the element's type are checked again before anything is
// written.
struct ImageFieldRef {
  std::size_t element_index = 0;
  ImageField field = ImageField::src;
};

// One transfer and the fields that take its result. Adoptions of the same path share a job, so
// refs can hold several entries; a local job has exactly one, even when two elements name the same
// file.
struct ImageJob {
  std::string source;
  std::vector<ImageFieldRef> refs;
  bool adopt = false;
};

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or any
// stat error answers false.
bool is_plain_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow links, so even a dangling link counts as taken and mirror_under leaves it
// alone.
bool exists_at_all(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The last "/"-separated segment when it is a plain file name in UTF-8.
std::optional<std::string> plain_last_segment(std::string_view path) {
  // "a/b/c.png" gives "c.png" and "c.png" gives itself; "a/b/" leaves an empty name and is turned
  // down with the dot names, since callers join the result to a directory.
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
      !files::is_valid_utf8(name))
    return std::nullopt;
  return std::string(name);
}

// Storage errors can quote signed URLs, so the text goes through redact_url_queries before it
// reaches the log.
std::string error_text(const CloudError& e) { return redact_url_queries(fmt_cloud_error(e)); }

// Records a final refusal of the file, as the give-up memory answers it.
ImageOutcome record_rejection(const fs::path& path, const std::optional<FileFingerprint>& fingerprint,
                              std::string_view shown, std::string_view reason, RejectedImageCause cause) {
  // When the memory hands back no rejection, the picture counts as merely not done, so a later
  // sync may try it again.
  auto rejection = remember_upload_give_up(path, fingerprint, shown, reason, cause);
  if (!rejection) return ImageNotDone{};
  return *rejection;
}

// Gives the picture the name it has in the cloud as well (a second link to
// the same file, or a copy), so that a later pull finds it locally; never
// replaces a file.
void mirror_under(const fs::path& from, const fs::path& to, std::string_view failure_line) {
  // A failure here is only logged: by now the picture is stored in the cloud, and the missing
  // local name does not change its outcome.
  if (exists_at_all(to)) return;
  auto placed = detail::link_to_new_file(from, to);
  if (placed.placed == detail::Placed::failed)
    log::warn(kSyncLog, "{} {}: {}", failure_line, to.string(), files::os_error(placed.error));
}

// Fallback for a picture the server will not copy: uploads the locally cached file as if it were
// the board's own, so the element gets a path from a fresh upload. An empty `refusal` means the
// refusal was already remembered and no request was made this time. Without a cached file the
// element keeps its present path.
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

// Asks the server to copy the picture at `source` into the board and returns the path of the copy.
// The call blocks, so coroutines have to run it through run_blocking, as adopt_cloud_image does.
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
    // The body is moved into the error, so this has to come after the log line above that still
    // reads it.
    return cloud_error_from_status(r.status, std::move(r.body));
  }
  // With an error_code, parse reports malformed JSON through `ec` instead of throwing, which keeps
  // all failures in the returned CloudResult.
  boost::system::error_code ec;
  boost::json::value answer = boost::json::parse(r.body, ec);
  if (ec) return CloudError::unknown(format("Failed to parse adopt response: {}", ec.message()));
  if (!answer.is_object()) return CloudError::unknown("Failed to parse adopt response: not a JSON object");
  const auto* path = answer.as_object().if_contains("path");
  if (path && !path->is_null() && !path->is_string())
    return CloudError::unknown("Failed to parse adopt response: path is not a string");
  // A 2xx answer without a usable path has to be an error: on success the caller writes the string
  // into the board, and an empty one would lose the picture's reference.
  if (!path || path->is_null() || path->as_string().empty())
    return CloudError::unknown(format("adopt returned no path for {}", source));
  return std::string(path->as_string());
}

namespace {

// A local picture read and checked, ready to be offered to the cloud.
struct ReadyUpload {
  std::string source;  // as the element names it
  fs::path path;
  // Taken before the file is read; a refusal is recorded against this state of the file.
  std::optional<FileFingerprint> fingerprint;
  // The name for logs and rejections: the file name when it is valid UTF-8, otherwise `source`.
  std::string shown;
  std::string upload_name;
  std::string mime_type;
  std::uint32_t width = 0, height = 0;
  // The ImageUpload made by upload_of views this buffer, so a ReadyUpload must stay alive and in
  // place until its transfer has ended.
  std::string bytes;
};

// Either the picture's outcome already (skipped, refused before anything was
// sent) or the picture ready to go.
using PreparedUpload = std::variant<ImageOutcome, ReadyUpload>;

// Resolves the source to a file inside images_dir, then reads and checks it. The order runs from
// cheap to costly: name, containment, remembered refusal, read and decode, accepted type and size.
// Trouble that may pass, such as a filesystem error or a failed task, gives ImageNotDone; a fault
// of the file itself is recorded so that the next sync can stop before reading.
runtime::Task<PreparedUpload> prepare_local_upload(std::string source, fs::path images_dir) {
  std::optional<std::string> file_name;
  if (is_bare_file_name(source))
    file_name = source;
  else
    file_name = storage::file_name_in_dir(images_dir, source);
  if (!file_name) {
    log::warn(kSyncLog, "Image path is not a file in the images directory, skipping: {}", source);
    co_return ImageOutcome{ImageNotDone{}};
  }
  fs::path path = images_dir / *file_name;
  // Only when the named file is gone is its optimized version tried. From then on `path` and every
  // name derived from it belong to the optimized file, while `source` stays what the element says.
  if (!is_plain_file(path)) {
    if (auto webp = images::optimized_image_name(*file_name); webp && is_plain_file(images_dir / *webp)) {
      log::info(kSyncLog, "Image {} is gone and its optimized {} is on disk; uploading that instead (#3043)",
                *file_name, *webp);
      path = images_dir / *webp;
    }
  }
  // Comes after the substitution above, so that it covers whichever path will really be read.
  if (!security::ensure_path_within(images_dir, path)) {
    log::warn(kSyncLog, "Image path outside images directory, skipping: {}", source);
    co_return ImageOutcome{ImageNotDone{}};
  }
  const auto fingerprint = file_fingerprint(path);
  const std::string last = path.filename().string();
  const bool last_is_text = files::is_valid_utf8(last);
  const std::string shown = last_is_text ? last : source;
  // A refusal already on record for this path and fingerprint ends here, before the cost of
  // reading and decoding.
  if (auto known = find_upload_give_up(path, fingerprint, shown)) co_return ImageOutcome{*known};
  // The upload needs a name that is valid text, so a file whose name is not UTF-8 is sent under a
  // neutral one.
  const std::string upload_name = last_is_text ? last : std::string("image.png");

  auto reading = images::read_image_for_upload(path.string());
  auto read = co_await std::move(reading);
  if (!read) {
    const auto& e = read.error();
    using K = images::UploadReadError::Kind;
    // ReadFailed and TaskFailed say nothing about the picture's content, so neither may reach
    // record_rejection; that would hold a passing fault against a good file.
    if (e.kind == K::ReadFailed) {
      log::warn(kSyncLog, "Could not read image file {} (the filesystem, not the file): {}", shown, e.message);
      co_return ImageOutcome{ImageNotDone{}};
    }
    if (e.kind == K::TaskFailed) {
      log::error(kSyncLog, "Image read task failed for {} (not a problem with the file): {}", source, e.message);
      co_return ImageOutcome{ImageNotDone{}};
    }
    log::warn(kSyncLog, "Invalid or undecodable image file {} (offered as {}): {}", shown, source, e.message);
    auto cause = upload_read_error_cause(e);
    if (!cause) co_return ImageOutcome{ImageNotDone{}};  // missing, or not a regular file
    co_return record_rejection(path, fingerprint, shown, upload_read_error_reason(e), *cause);
  }

  images::ImageFileForUpload& file = read.value();
  // The type is tested before the dimensions, so a file that fails both is recorded as
  // unsupportedType. A side exactly equal to kMaxCloudImageSide still passes.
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
  ReadyUpload ready{source, path, fingerprint, shown, upload_name, file.mime_type, file.width, file.height, {}};
  ready.bytes.assign(file.data.begin(), file.data.end());
  co_return ready;
}

// The upload of `ready` as the function takes it; its view points into `ready`.
ImageUpload upload_of(const ReadyUpload& ready, const std::string& board_folder_id) {
  return ImageUpload{board_folder_id, ready.bytes, ready.upload_name, ready.mime_type, ready.width, ready.height};
}

// What the cloud's answer means for the picture.
ImageOutcome finish_local_upload(const ReadyUpload& ready, const CloudResult<std::string>& stored,
                                 const fs::path& images_dir) {
  // Of the cloud's errors only a 400 with the code "image_unsupported" is final and gets
  // remembered. Any other error leaves the picture not done, with the element still on its local
  // source.
  if (!stored) {
    const CloudError& e = stored.error();
    log::warn(kSyncLog, "Failed to upload image {}: {}", ready.source, error_text(e));
    if (e.kind == CloudErrorKind::ClientError && e.status == 400 && cloud_error_code(e) == "image_unsupported")
      return record_rejection(ready.path, ready.fingerprint, ready.shown, "the cloud will not accept this image",
                              RejectedImageCause::cloudRefused);
    return ImageNotDone{};
  }
  log::info(kSyncLog, "Uploaded image {} -> {}", ready.source, *stored);
  // The name comes from the server and is joined to images_dir, so it must pass as a plain, valid
  // file name first. For a stored path "b1/x.webp" the local file also becomes images_dir/x.webp.
  if (auto cloud_name = plain_last_segment(*stored); cloud_name && security::validate_filename(*cloud_name))
    mirror_under(ready.path, images_dir / *cloud_name, "Failed to mirror local file to cloud-keyed name");
  return ImageStored{*stored};
}

}  // namespace

namespace {

// A board's local pictures go up in batches: one call plans a batch, the
// bytes go straight to the store, and one call registers what arrived, in
// place of two calls per picture. A batch holds at most this many pictures
// and, past its first, this many bytes (each is held in memory from its read
// until its batch is done); its files are read and checked a few at a time,
// while the plan call, asked for by the files' names and sizes on disk, is
// under way (a plan only serves a picture read as the type and size it was
// asked for; the others are planned once they are read).
constexpr std::size_t kBatchPictures = 16;
// A full batch must fit into one plan call and one completion call.
static_assert(kBatchPictures <= kImageBatchLimit);
constexpr std::uint64_t kBatchBytes = 32ull * 1024 * 1024;
constexpr std::size_t kReadsAtOnce = 4;

// A file that is missing or cannot be examined counts as 0 bytes: it adds nothing to its batch's
// total, and likely_plan makes no guess for it.
std::uint64_t size_on_disk(const fs::path& images_dir, const std::string& source) {
  std::error_code ec;
  auto size = fs::file_size(is_bare_file_name(source) ? images_dir / source : fs::path(source), ec);
  return ec ? 0 : size;
}

// An older server, without the batch modes.
bool lacks_batch_modes(const CloudError& e) {
  // The error code is checked as well as the status, because a 400 can also mean that one
  // particular request was refused.
  return e.kind == CloudErrorKind::ClientError && e.status == 400 && cloud_error_code(e) == "INVALID_MODE";
}

// What the batch call will likely be asked to plan for the picture, from
// its name and its size on disk, so that the plan can be asked for while the
// file is read; none when the guess is not worth a plan.
std::optional<ImageToPlan> likely_plan(const fs::path& images_dir, const std::string& source) {
  if (!is_bare_file_name(source)) return std::nullopt;
  const std::string ext = fs::path(source).extension().string();
  // extension() keeps the dot: "a.png" gives ".png", cut to "png" below, while "a" gives nothing
  // and "a." gives just ".", both too short to name a type.
  if (ext.size() < 2) return std::nullopt;
  auto mime = images::mime_from_extension(std::string_view(ext).substr(1));
  if (!mime || (*mime != "image/jpeg" && *mime != "image/png" && *mime != "image/webp" && *mime != "image/gif"))
    return std::nullopt;
  const std::uint64_t size = size_on_disk(images_dir, source);
  // Zero stands for an empty file as well as for one whose size could not be read; neither is
  // worth asking for.
  if (size == 0) return std::nullopt;
  return ImageToPlan{std::string(*mime), size};
}

// Shared between a batch and its detached planning task, so it lives until both let go of it.
// Failure has three levels: the optional is empty when the task itself failed, the outer
// CloudResult holds an error when the call failed, and an inner one when a single picture got no
// plan.
struct EarlyPlans {
  std::optional<CloudResult<std::vector<CloudResult<PresignResponse>>>> plans;  // none when the task failed
  // Receives one message when planning ends, whether it succeeded or not; `plans` may be read only
  // after that.
  runtime::Channel<int> done;
};

// Runs detached, so it takes its arguments by value instead of referring to the caller's frame.
// Exceptions stop here because the batch waits on `done` and would hang if the message were never
// sent.
runtime::Task<void> plan_early(std::shared_ptr<EarlyPlans> early, CloudClient client, std::string access_token,
                               std::string board_folder_id, std::vector<ImageToPlan> asks) {
  try {
    auto plans =
        co_await runtime::run_blocking([&] { return presign_images(client, access_token, board_folder_id, asks); });
    early->plans.emplace(std::move(plans));
  } catch (const std::exception& e) {
    log::warn(kSyncLog, "Planning a batch of pictures failed to join: {}", e.what());
  }
  // Sent after `plans` has been filled, so that a reader woken by it sees the final state.
  early->done.try_send(1);
}

// Keeps references across its suspension: the client, token, image and plan must outlive the task.
// Both callers wait for their sends to finish before letting go of these.
runtime::Task<CloudResult<UploadedParts>> send_bytes(const CloudClient& client, const std::string& access_token,
                                                     const ImageUpload& image, const PresignResponse& plan) {
  co_return co_await runtime::run_blocking([&] { return send_image_bytes(client, access_token, image, plan); });
}

// Sends one picture without the batch modes; its references must outlive the task, as with
// send_bytes.
runtime::Task<CloudResult<std::string>> upload_one(const CloudClient& client, const std::string& access_token,
                                                   const ImageUpload& image) {
  co_return co_await runtime::run_blocking([&] { return upload_image_to_storage(client, access_token, image); });
}

using StoredResults = std::vector<std::optional<CloudResult<std::string>>>;

// Turns a task that ended without a result into an ordinary error for picture i. The result is
// moved out, so call it once per index.
template <class T>
std::optional<CloudResult<T>> joined(detail::BoundedResults<CloudResult<T>>& run, std::size_t i) {
  if (run.results[i]) return std::move(*run.results[i]);
  return CloudResult<T>(CloudError::unknown(format("Image upload task failed to join: {}", run.faults[i])));
}

// Each ready picture into the store, at most max(permits, 1) transfers at
// a time: the storage path or the error, in order. `batches` goes false
// for good once the server turns out to lack the batch modes.
// `planned_early[i]`, when there, is ready picture i's plan already in hand;
// the others are planned here in one call. `sent_early[i]`, when there, is
// the outcome of its bytes already sent under that plan; the others are
// sent here. Every picture whose bytes went up is then completed in one call.
runtime::Task<StoredResults> store_ready(const CloudClient& client, const std::string& access_token,
                                         const std::string& board_folder_id, const std::vector<ImageUpload>& uploads,
                                         std::vector<std::optional<PresignResponse>> planned_early,
                                         std::vector<std::optional<CloudResult<UploadedParts>>> sent_early,
                                         std::size_t permits, bool& batches) {
  // An empty slot means the picture is still undecided; a filled one is its final result.
  StoredResults stored(uploads.size());
  // Once any bytes went up under a plan, the one-at-a-time route is ruled out, since it would send
  // those pictures a second time.
  const bool any_sent = std::any_of(sent_early.begin(), sent_early.end(), [](const auto& s) { return s.has_value(); });
  if (batches) {
    std::vector<ImageUpload> unplanned;
    // Maps positions in the plan request back to `uploads`. With three uploads and only number 1
    // planned early, it holds 0 and 2, so the second plan returned belongs to upload 2.
    std::vector<std::size_t> unplanned_at;
    for (std::size_t i = 0; i < uploads.size(); ++i)
      if (!planned_early[i]) {
        unplanned.push_back(uploads[i]);
        unplanned_at.push_back(i);
      }
    CloudResult<std::vector<CloudResult<PresignResponse>>> plans{std::vector<CloudResult<PresignResponse>>{}};
    if (!unplanned.empty())
      plans = co_await runtime::run_blocking(
          [&] { return presign_images(client, access_token, board_folder_id, unplanned); });
    // Three ways on: the server lacks the batch modes and nothing was sent, so fall through to
    // single uploads; the call failed and no picture has an early plan, so all get that error;
    // otherwise carry on, with the unplanned pictures taking the error if there was one.
    if (!plans && lacks_batch_modes(plans.error()) && !any_sent) {
      log::info(kSyncLog, "The server takes pictures one at a time; uploading them so");
      batches = false;
    } else if (!plans && unplanned.size() == uploads.size()) {
      for (auto& s : stored) s.emplace(plans.error());
      co_return stored;
    } else {
      // The "not planned" filler never survives: each index either has an early plan or is listed
      // in unplanned_at, and the two loops below overwrite both kinds. This relies on
      // presign_images answering one entry per request, in order.
      std::vector<CloudResult<PresignResponse>> all(uploads.size(),
                                                    CloudResult<PresignResponse>(CloudError::unknown("not planned")));
      for (std::size_t i = 0; i < uploads.size(); ++i)
        if (planned_early[i]) all[i] = std::move(*planned_early[i]);
      for (std::size_t k = 0; k < unplanned_at.size(); ++k)
        all[unplanned_at[k]] = plans ? std::move((*plans)[k]) : CloudResult<PresignResponse>(plans.error());
      std::vector<std::size_t> planned;
      std::vector<std::function<runtime::Task<CloudResult<UploadedParts>>()>> puts;
      for (std::size_t i = 0; i < uploads.size(); ++i) {
        const auto& plan = all[i];
        if (!plan) {
          stored[i].emplace(plan.error());
          continue;
        }
        if (sent_early[i]) continue;
        planned.push_back(i);
        // Captures `all` and `uploads` by reference, so neither may be resized until the sends
        // have been awaited; `i` is copied because the loop moves on.
        puts.push_back([&, i] { return send_bytes(client, access_token, uploads[i], all[i].value()); });
      }
      auto sending = detail::run_bounded(std::move(puts), permits);
      auto sent_bytes = co_await std::move(sending);
      // Results are numbered by position in `planned`, not in `uploads`. Merging them into
      // sent_early lets the next loop treat bytes sent before and during this call alike.
      for (std::size_t k = 0; k < planned.size(); ++k) sent_early[planned[k]] = std::move(*joined(sent_bytes, k));
      std::vector<SentImage> sent;
      std::vector<std::size_t> sent_at;
      for (std::size_t i = 0; i < uploads.size(); ++i) {
        // Skips pictures that already got a planning error above.
        if (!sent_early[i] || stored[i]) continue;
        if (!*sent_early[i]) {
          stored[i].emplace(sent_early[i]->error());
          continue;
        }
        // Holds a pointer into `uploads`, which has to stay unchanged until complete_images
        // returns.
        sent.push_back(SentImage{&uploads[i], all[i].value(), std::move(sent_early[i]->value())});
        sent_at.push_back(i);
      }
      if (sent.empty()) co_return stored;
      auto done = co_await runtime::run_blocking(
          [&] { return complete_images(client, access_token, board_folder_id, sent); });
      // If the completion call fails as a whole, each picture in it gets that error, although its
      // bytes were sent. Pictures that failed earlier are not in `sent` and keep their own error.
      for (std::size_t m = 0; m < sent.size(); ++m) {
        if (done)
          stored[sent_at[m]].emplace(std::move((*done)[m]));
        else
          stored[sent_at[m]].emplace(done.error());
      }
      co_return stored;
    }
  }
  // Reached when `batches` was false on entry or has just been cleared above: each picture goes up
  // through its own call.
  std::vector<std::function<runtime::Task<CloudResult<std::string>>()>> singles;
  for (std::size_t i = 0; i < uploads.size(); ++i)
    singles.push_back([&, i] { return upload_one(client, access_token, uploads[i]); });
  auto uploading = detail::run_bounded(std::move(singles), permits);
  auto one_by_one = co_await std::move(uploading);
  for (std::size_t i = 0; i < uploads.size(); ++i) stored[i] = joined(one_by_one, i);
  co_return stored;
}

// The local pictures `sources` of the board, batch after batch: each one's
// outcome, or none with the fault of its task, in order.
runtime::Task<detail::BoundedResults<ImageOutcome>> upload_local_images(CloudClient client, std::string access_token,
                                                                       std::string board_folder_id,
                                                                       std::vector<std::string> sources,
                                                                       fs::path images_dir, std::size_t permits) {
  detail::BoundedResults<ImageOutcome> out;
  // One slot per source, so results can be matched to `sources` by index whatever the batching or
  // the order in which transfers end.
  out.results.resize(sources.size());
  out.faults.resize(sources.size());
  bool batches = true;
  for (std::size_t first = 0; first < sources.size();) {
    std::size_t end = first;
    std::uint64_t bytes = 0;
    // Cuts the next batch by sizes on disk. The first picture is taken whatever its size, or a
    // file over the limit would never be sent. With 20, 10 and 5 MiB the sum runs 20, 30, 35, so
    // the third starts the next batch; a 40 MiB picture travels alone.
    while (end < sources.size() && end - first < kBatchPictures) {
      bytes += size_on_disk(images_dir, sources[end]);
      if (end > first && bytes > kBatchBytes) break;
      ++end;
    }
    // The batch's plans are asked for while its files are read and decoded.
    std::vector<std::optional<ImageToPlan>> guesses;
    // One slot per picture of the batch, empty where no guess is made, so that guesses and
    // pictures share the index k counted from `first`.
    for (std::size_t i = first; i < end; ++i)
      guesses.push_back(batches ? likely_plan(images_dir, sources[i]) : std::nullopt);
    auto early = std::make_shared<EarlyPlans>();
    const bool planning = std::any_of(guesses.begin(), guesses.end(), [](const auto& g) { return g.has_value(); });
    if (planning) {
      std::vector<ImageToPlan> asks;
      for (const auto& g : guesses)
        if (g) asks.push_back(*g);
      runtime::spawn_detached(plan_early(early, client, access_token, board_folder_id, std::move(asks)),
                              "sync image plans");
    }
    std::vector<std::function<runtime::Task<PreparedUpload>()>> reads;
    for (std::size_t i = first; i < end; ++i)
      reads.push_back([source = sources[i], images_dir] { return prepare_local_upload(source, images_dir); });
    // Starts the reads without waiting for them, so they go on while the plan call below is
    // awaited.
    auto reading = detail::start_bounded(std::move(reads), kReadsAtOnce);
    const std::size_t count = end - first;
    std::vector<std::optional<PresignResponse>> early_plan(count);
    // Only plan_early sends on this channel, so waiting without having started it would never end.
    if (planning) co_await early->done.receive();
    if (early->plans && *early->plans) {
      // Plans come back only for the guesses that were asked, so k counts requests and g counts
      // pictures: with guesses for pictures 0 and 2, plan 1 goes to picture 2. A picture whose
      // plan was refused stays empty here and is planned again in store_ready.
      std::size_t k = 0;
      for (std::size_t g = 0; g < guesses.size(); ++g)
        if (guesses[g]) {
          auto& plan = (**early->plans)[k++];
          if (plan) early_plan[g] = std::move(*plan);
        }
    } else if (early->plans && lacks_batch_modes(early->plans->error())) {
      // Any other planning error leaves `batches` on, and store_ready then asks for the plans
      // again.
      log::info(kSyncLog, "The server takes pictures one at a time; uploading them so");
      batches = false;
    }
    // A picture read while its plan is in hand goes to the store at once, its
    // bytes sent as the previous picture's end (at most max(permits, 1) at a
    // time), while the others are still being read.
    std::vector<ImageUpload> uploads(count);
    std::vector<std::optional<PresignResponse>> sent_under(count);
    auto sending = std::make_shared<detail::BoundedRun<CloudResult<UploadedParts>>>();
    sending->results.resize(count);
    sending->faults.resize(count);
    runtime::FifoSemaphore send_permits(std::max<std::size_t>(permits, 1));
    std::size_t sends = 0;
    // Reads arrive in the order they finish, each message carrying the picture's index in the
    // batch.
    for (std::size_t n = 0; n < count; ++n) {
      std::optional<std::size_t> read = co_await reading->finished.receive();
      if (!read) break;
      const std::size_t k = *read;
      // Null when the task failed or the picture's outcome is already settled; both cases are
      // picked up by the collecting loop further down.
      auto* r = reading->results[k] ? std::get_if<ReadyUpload>(&*reading->results[k]) : nullptr;
      if (!r) continue;
      // Filled in before the plan is checked, because a picture without a fitting plan still needs
      // its upload in store_ready.
      uploads[k] = upload_of(*r, board_folder_id);
      // A plan serves only bytes of the type and size it was asked for.
      if (!early_plan[k] || guesses[k]->content_type != r->mime_type || guesses[k]->size_bytes != r->bytes.size())
        continue;
      sent_under[k] = std::move(early_plan[k]);
      // A moved-from optional still counts as filled. Without the reset the clean-up below would
      // cancel the multipart upload this picture is using.
      early_plan[k].reset();
      // Taken before the task is spawned, so this loop pauses when all permits are out, while the
      // reads carry on. The permit moves into the task and frees its place when the task lets go
      // of it.
      runtime::SemaphorePermit permit = co_await send_permits.acquire();
      std::function<runtime::Task<CloudResult<UploadedParts>>()> send = [&client, &access_token, &uploads, &sent_under,
                                                                         k] {
        return send_bytes(client, access_token, uploads[k], *sent_under[k]);
      };
      runtime::spawn_detached(
          detail::run_one_bounded<CloudResult<UploadedParts>>(sending, k, std::move(send), std::move(permit)),
          "sync image bytes");
      ++sends;
    }
    // Has to drain each send that was started: the tasks refer to this coroutine's locals, and the
    // results read below are complete only afterwards.
    for (std::size_t n = 0; n < sends; ++n) co_await sending->finished.receive();
    std::vector<ReadyUpload*> ready;
    std::vector<std::size_t> ready_at;
    std::vector<ImageUpload> ready_uploads;
    std::vector<std::optional<PresignResponse>> ready_early;
    std::vector<std::optional<CloudResult<UploadedParts>>> ready_sent;
    // Packs the ready pictures together in batch order. The ready vectors are filled in step, and
    // ready_at leads back to the position in `sources`.
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = first + k;
      if (!reading->results[k]) {
        out.faults[i] = reading->faults[k];
        continue;
      }
      if (auto* outcome = std::get_if<ImageOutcome>(&*reading->results[k])) {
        out.results[i].emplace(std::move(*outcome));
        continue;
      }
      // Points into reading->results, which keeps the picture's bytes in place until its outcome
      // is known.
      ready.push_back(&std::get<ReadyUpload>(*reading->results[k]));
      ready_at.push_back(i);
      ready_uploads.push_back(uploads[k]);
      ready_early.push_back(std::move(sent_under[k]));
      if (!ready_early.back()) {
        ready_sent.emplace_back();
        continue;
      }
      // A send whose task failed still fills its slot, with an error; an empty slot would make
      // store_ready send the bytes again.
      ready_sent.emplace_back(sending->results[k] ? std::move(*sending->results[k])
                                                  : CloudResult<UploadedParts>(CloudError::unknown(format(
                                                        "Image upload task failed to join: {}", sending->faults[k]))));
    }
    // Plans left unused: a pending upload without bytes is dropped by the
    // server in time, a multipart one is cancelled now.
    for (const auto& unused : early_plan)
      if (unused && unused->upload_id)
        co_await runtime::run_blocking([&] {
          // What is left here belongs to pictures that were refused or could not be read, or that
          // turned out to have another type or size than planned.
          abort_multipart_upload(client, access_token, board_folder_id, unused->path, *unused->upload_id);
          return 0;
        });
    if (!ready.empty()) {
      // `batches` is passed by reference: once cleared, the later batches of this run neither
      // guess plans nor try the batch calls.
      auto storing = store_ready(client, access_token, board_folder_id, ready_uploads, std::move(ready_early),
                                 std::move(ready_sent), permits, batches);
      StoredResults stored = co_await std::move(storing);
      for (std::size_t r = 0; r < ready.size(); ++r) {
        CloudResult<std::string> result =
            stored[r] ? std::move(*stored[r]) : CloudResult<std::string>(CloudError::unknown("not sent"));
        out.results[ready_at[r]].emplace(finish_local_upload(*ready[r], result, images_dir));
      }
    }
    first = end;
  }
  co_return out;
}

}  // namespace

// Uploads one local picture with its own storage call. This is also the route for a cached file
// after a refused adoption.
runtime::Task<ImageOutcome> upload_board_image(CloudClient client, std::string access_token,
                                               std::string board_folder_id, std::string source, fs::path images_dir) {
  auto preparing = prepare_local_upload(std::move(source), images_dir);
  PreparedUpload prepared = co_await std::move(preparing);
  if (auto* outcome = std::get_if<ImageOutcome>(&prepared)) co_return std::move(*outcome);
  ReadyUpload& ready = std::get<ReadyUpload>(prepared);
  // Views into `ready`, which lives in `prepared` in this coroutine's frame and so lasts across
  // the await below.
  ImageUpload upload = upload_of(ready, board_folder_id);
  auto stored = co_await runtime::run_blocking([&] { return upload_image_to_storage(client, access_token, upload); });
  co_return finish_local_upload(ready, stored, images_dir);
}

// Tries a server-side copy first and falls back on uploading the cached file when the copy is
// refused. Errors that may pass leave the element on the other board's path for a later sync.
runtime::Task<ImageOutcome> adopt_cloud_image(CloudClient client, std::string access_token,
                                              std::string board_folder_id, std::string source, fs::path images_dir) {
  // A refusal on record makes the request pointless, so go straight to the cached file.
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
    // If the source is cached locally, link it under the copy's name too: with "a/x.png" copied to
    // "b/y.png", images_dir/x.png also becomes y.png. Both names are validated because they are
    // joined to images_dir.
    auto from = plain_last_segment(source);
    auto to = plain_last_segment(copy);
    if (from && to && security::validate_filename(*from) && security::validate_filename(*to) &&
        is_plain_file(images_dir / *from))
      mirror_under(images_dir / *from, images_dir / *to, "Failed to mirror adopted image cache to");
    co_return ImageStored{copy};
  }
  CloudError error = std::move(adopted).error();
  // Only this answer is remembered, as it concerns the picture itself. Denied access and a missing
  // source also lead to the re-upload below but are not recorded, so a later sync asks the server
  // again.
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

// The board is held by reference across the transfers and must outlive the task. The summary's
// `uploaded` counts rewritten fields, so one adopted picture used in two places adds two.
runtime::Task<ImageUploadSummary> upload_board_images(Result<fs::path> images_dir, CloudClient client,
                                                      std::string access_token, std::string board_folder_id,
                                                      model::BoardData& board, std::size_t permits) {
  ImageUploadSummary summary;
  if (!images_dir) {
    log::warn(kSyncLog, "Cannot resolve images directory, skipping image uploads: {}", images_dir.message());
    // Without a directory no local picture can be read, so each local src and thumbnail counts as
    // failed (a bool adds 0 or 1). Paths in the cloud are not counted.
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
  // Sorts one field's value into a local job, an adoption job or nothing; a value that is neither
  // local nor another board's cloud path needs no transfer.
  auto plan = [&](const std::string& value, std::size_t index, ImageField field) {
    if (is_local_image_source(value)) {
      // The file is being converted right now, so it is left for a later sync and counted apart
      // from the failures.
      if (images::is_conversion_in_flight(value))
        ++summary.mid_optimization;
      else
        jobs.push_back(ImageJob{value, {{index, field}}, false});
      return;
    }
    if (!is_foreign_board_cloud_path(value, board_folder_id)) return;
    // Refused for good earlier, and nothing here to upload in its place.
    if (is_adoption_refused(value) && !local_cache_file_name(value, dir)) return;
    // The same foreign path is copied once however many fields use it: src of element 0 and
    // thumbnail of element 3 give one job with two refs, and both end up on the same copy.
    if (auto known = adoption_jobs.find(value); known != adoption_jobs.end()) {
      jobs[known->second].refs.push_back({index, field});
      return;
    }
    // Stores the index the job is about to get, so it must come before the push_back.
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

  std::vector<std::function<runtime::Task<ImageOutcome>()>> adoptions;
  std::vector<std::size_t> adoption_at, local_at;
  std::vector<std::string> local_sources;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (jobs[j].adopt) {
      // Each closure owns copies of what it needs, since it is stored now and run later under the
      // permit limit.
      adoptions.push_back([client, access_token, board_folder_id, source = jobs[j].source, dir] {
        return adopt_cloud_image(client, access_token, board_folder_id, source, dir);
      });
      adoption_at.push_back(j);
    } else {
      local_sources.push_back(jobs[j].source);
      local_at.push_back(j);
    }
  }
  // Local uploads and adoptions run as separate groups; `gather` puts their results back at the
  // job's own index, with the `at` list giving the job for each position in a group.
  detail::BoundedResults<ImageOutcome> finished;
  finished.results.resize(jobs.size());
  finished.faults.resize(jobs.size());
  auto gather = [&finished](detail::BoundedResults<ImageOutcome>& part, const std::vector<std::size_t>& at) {
    for (std::size_t k = 0; k < at.size(); ++k) {
      finished.results[at[k]] = std::move(part.results[k]);
      finished.faults[at[k]] = std::move(part.faults[k]);
    }
  };
  // The local group is awaited before the adoptions begin, so the two never compete and each has
  // the full number of permits.
  if (!local_sources.empty()) {
    auto uploading = upload_local_images(client, access_token, board_folder_id, std::move(local_sources), dir, permits);
    auto uploaded = co_await std::move(uploading);
    gather(uploaded, local_at);
  }
  if (!adoptions.empty()) {
    auto adopting = detail::run_bounded(std::move(adoptions), permits);
    auto adopted = co_await std::move(adopting);
    gather(adopted, adoption_at);
  }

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
        // The element is looked up afresh: one that has gone or is no longer an image is skipped.
        if (ref.element_index >= board.elements.size()) continue;
        auto* image = board.elements[ref.element_index].get_if<model::ImageElement>();
        if (!image) continue;
        if (ref.field == ImageField::src) {
          image->src = stored->storage_path;
        } else {
          // A thumbnail that has been cleared in the meantime stays cleared.
          if (!image->thumbnailSrc) continue;
          image->thumbnailSrc = stored->storage_path;
        }
        ++summary.uploaded;
      }
      continue;
    }
    auto* rejection = std::get_if<ImageRejection>(&outcome);
    // A local picture that did not get through counts as failed for its field. An adoption that
    // did not is left out of `failed`, because the element still points at a picture in the cloud.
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
