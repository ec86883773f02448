/*
 * Narrows the candidates to raster paths, gathers token, client and images folder, then runs one
 * blocking job per remaining candidate: fetch the bytes, make a WebP, have the backend attach it.
 * A failed job costs just its own candidate, while a missing client or folder fails the whole run.
 * The jobs share one read-only context and one candidate list, and results are matched back to
 * candidates by index.
 */
#include "cloud/thumbnail_backfill/thumbnail_backfill.h"

#include "cloud/client/image_attach.h"
#include "images/images.h"
#include "json/json.h"
#include "logging/log.h"

namespace quenza::cloud::backfill {

Result<std::string> backfill_one_thumbnail(const ImageWorkContext& context, const lib::ThumbnailCandidate& candidate) {
  auto bytes = TRY(read_source_image(context.images_dir, candidate.src, context.access_token, context.client));
  // No EXIF orientation here: the page draws the thumbnail as it draws the
  // stored picture.
  auto thumbnail = quenza::images::thumbnail_from_encoded(quenza::images::as_bytes(bytes));
  if (!thumbnail) return std::move(thumbnail).error();
  // A view, not a copy: `thumbnail` has to stay alive and unchanged until the attach request below
  // has returned.
  std::string_view webp(reinterpret_cast<const char*>(thumbnail->webp.data()), thumbnail->webp.size());
  auto attached = request_attach_thumbnail(context.client, context.access_token, context.board_id, candidate.src, webp);
  if (!attached) return fail(format("attach_thumbnail failed: {}", fmt_cloud_error(attached.error())));
  return std::move(*attached->thumbnail_path);
}

runtime::Task<Result<std::vector<BackfilledThumbnail>>> backfill_cloud_thumbnails(
    std::string board_id, std::vector<lib::ThumbnailCandidate> candidates, CloudImageAccess access) {
  std::vector<lib::ThumbnailCandidate> kept;
  for (auto& c : candidates)
    if (is_raster_storage_path(c.src)) kept.push_back(std::move(c));
  std::vector<BackfilledThumbnail> answer;
  if (kept.empty()) co_return answer;

  // `access` is a by-value parameter and so lives in the coroutine frame, which keeps the captured
  // reference valid while the pool runs the call.
  auto token = co_await runtime::run_blocking([&] { return access.access_token(); });
  if (!token) {
    log::debug(kLog, "Thumbnail backfill skipped: not signed in");
    co_return answer;
  }
  auto client = access.client();
  if (!client) co_return std::move(client).error();
  auto images_dir = co_await runtime::run_blocking([&] { return access.images_dir(); });
  if (!images_dir) co_return std::move(images_dir).error();
  auto context = std::make_shared<const ImageWorkContext>(
      ImageWorkContext{std::move(client).value(), std::move(token).value(), std::move(images_dir).value(), board_id});

  // `kept` is moved from here on. The job owns shares of both the context and this list, so
  // copying the job copies two pointers, not the candidates.
  auto shared = std::make_shared<const std::vector<lib::ThumbnailCandidate>>(std::move(kept));
  ImageJob job = [context, shared](std::size_t i) { return backfill_one_thumbnail(*context, (*shared)[i]); };
  auto running = run_in_chunks(shared->size(), std::move(job), "thumbnail task");
  auto results = co_await std::move(running);
  // Index i means the same candidate in `results` and `*shared`, but not in `answer`: if the
  // second of three jobs fails, `answer` holds candidates 0 and 2 and the log says 2 of 3.
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) answer.push_back({(*shared)[i].id, std::move(results[i]).value()});
    else log::warn(kLog, "Thumbnail backfill failed for {}: {}", (*shared)[i].src, redact_urls_in(results[i].message()));
  }
  log::info(kLog, "Thumbnail backfill: attached {} of {} candidates", answer.size(), shared->size());
  co_return answer;
}

std::string to_json(const std::vector<BackfilledThumbnail>& answer) {
  json::Writer w;
  w.begin_array();
  for (const auto& a : answer) {
    w.begin_object();
    w.key("id");
    w.string(a.id);
    w.key("thumbnailSrc");
    w.string(a.thumbnailSrc);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace quenza::cloud::backfill
