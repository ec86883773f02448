/*
 * Finds a board's live images that lack a medium or large WebP rendition, makes both from one
 * source read and attaches them to the image row. `prepare_publication_renditions` settles the
 * token, client, images directory and board id first, then runs the paged listing, then hands one
 * job per raster path to `backfill::run_in_chunks`. A failure before the jobs start ends the call
 * with an error, while a failed job costs only its own image and is counted. The jobs share one
 * read-only context and one path list, and a path's index ties its result back to it.
 */
#include "cloud/publication_renditions/publication_renditions.h"

#include "cloud/client/image_attach.h"
#include "cloud/client/paged_listing.h"
#include "json/json.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::renditions {
namespace {

using quenza::images::FittedWebp;
using quenza::images::FittedWebpError;

// A view over the same memory, not a copy, so `bytes` must outlive every use of it.
std::string_view as_text(const quenza::images::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The storage paths of the board's live images that lack a rendition path,
// in storage-path order; rows without a path are dropped.
CloudResult<std::vector<std::string>> list_images_needing_renditions(const CloudClient& client,
                                                                     std::string_view access_token,
                                                                     std::string_view board_id) {
  PagedQuery query;
  // `board_id` goes into the query as it stands, so the caller must have run `validate_id` on it.
  // The `or` also matches a row with just one path missing: an image that has its medium rendition
  // but no large one is listed, and both are made again.
  query.url = format(
      "{}/rest/v1/images?board_id=eq.{}&deleted_at=is.null&or=(publication_medium_path.is.null,"
      "publication_large_path.is.null)&select=storage_path&order=storage_path",
      client.project_url, board_id);
  query.list_name = "images needing publication renditions";
  std::vector<std::string> paths;
  PageReader read_page = [&](std::string_view body) -> Result<std::size_t> {
    auto doc = json::parse_strict(body);
    if (!doc) return std::move(doc).error();
    if (!doc->root().is_array()) return fail(format("invalid type: {}, expected a sequence", json::describe(doc->root())));
    std::size_t rows = 0;
    for (const json::Node& row : doc->root().array()) {
      // Counted before the path is looked at, so the result is the page's row count and not the
      // number of paths kept. Three rows, one with a null path, add two paths and return 3.
      ++rows;
      if (!row.is_object()) return fail(format("invalid type: {}, expected struct Row", json::describe(row)));
      std::optional<std::string> path;
      bool seen = false;
      // Other keys are ignored, and a row without `storage_path` leaves `path` unset and is
      // dropped below. The walk over the members is what lets a repeated key be refused.
      for (const auto& m : row.object()) {
        if (m.key != "storage_path") continue;
        if (seen) return fail("duplicate field `storage_path`");
        seen = true;
        json::ReadContext ctx;
        if (!json::read_opt_string(m.value, path, ctx)) return ctx.error();
      }
      if (path && !path->empty()) paths.push_back(std::move(*path));
    }
    return rows;
  };
  // `read_page` appends to `paths` by reference during this call. If a later page fails, the paths
  // gathered so far are discarded with the error.
  auto listed = list_paged(client, access_token, query, read_page);
  if (!listed) return std::move(listed).error();
  return paths;
}

}  // namespace

// Each failure stage returns from the switch, so the code after it can rely on `made` holding an
// image. Decode errors pass through with their own text, while header and encode errors get a
// prefix naming the step.
Result<FittedWebp> generate_publication_rendition(quenza::images::ByteView bytes, const RenditionSize& size) {
  auto made = quenza::images::encode_fitted_webp(bytes, size.longest_side, kRenditionQuality);
  if (!made) {
    const FittedWebpError& e = made.error();
    switch (e.stage) {
      case FittedWebpError::Stage::header: return fail(format("Failed to read image header: {}", e.message));
      case FittedWebpError::Stage::decode: return fail(e.message);
      case FittedWebpError::Stage::encode:
        return fail(format("Failed to generate publication rendition: {}", e.message));
    }
  }
  // The cap is inclusive: a medium rendition of exactly 1572864 bytes passes and one byte more is
  // refused. There is no second try at a lower quality.
  if (made->webp.size() > size.byte_cap)
    return fail(format("the {} rendition encoded to {} bytes, over the {} byte cap for that size", size.name,
                       made->webp.size(), size.byte_cap));
  return std::move(made).value();
}

// Both renditions are finished before anything is attached, so an image whose large one fails
// leaves its row untouched even if the medium one succeeded. The empty string returned on success
// carries no data; the caller looks only at whether the result holds a value.
Result<std::string> prepare_image_renditions(const backfill::ImageWorkContext& context,
                                             std::string_view storage_path) {
  auto bytes = TRY(backfill::read_source_image(context.images_dir, storage_path, context.access_token,
                                               context.client));
  // `source` is made over `bytes` without taking ownership, so `bytes` has to stay in scope until
  // both encodes are done.
  auto source = quenza::images::as_bytes(bytes);
  auto medium = TRY(generate_publication_rendition(source, kMedium));
  auto large = TRY(generate_publication_rendition(source, kLarge));
  auto attached = request_attach_renditions(context.client, context.access_token, context.board_id, storage_path,
                                            as_text(medium.webp), as_text(large.webp));
  if (!attached) return fail(format("attach_publication_renditions failed: {}", fmt_cloud_error(attached.error())));
  return std::string();
}

runtime::Task<Result<RenditionCounts>> prepare_publication_renditions(std::string board_id,
                                                                      backfill::CloudImageAccess access) {
  RenditionCounts counts;
  // The lambdas given to `run_blocking` here capture locals by reference. That holds because each
  // is awaited on the spot, which keeps this coroutine's frame alive while the lambda runs.
  auto token = co_await runtime::run_blocking([&] { return access.access_token(); });
  if (!token) {
    log::debug(kLog, "Publication rendition preparation skipped: not signed in");
    co_return counts;
  }
  auto client = access.client();
  if (!client) co_return std::move(client).error();
  auto images_dir = co_await runtime::run_blocking([&] { return access.images_dir(); });
  if (!images_dir) co_return std::move(images_dir).error();
  // Must come before the listing, which puts the id into a URL.
  if (auto bad = security::validate_id(board_id, "board"); !bad)
    co_return fail(format("could not list the board's images: {}", fmt_cloud_error(CloudError::unknown(bad.message()))));

  auto listed = co_await runtime::run_blocking(
      [&] { return list_images_needing_renditions(*client, *token, board_id); });
  if (!listed)
    co_return fail(format("could not list the board's images: {}", redact_urls_in(fmt_cloud_error(listed.error()))));
  // The filter runs before `considered` is set, so paths that are not raster images appear in none
  // of the counts. Five listed paths with one non-raster among them give `considered` 4.
  std::vector<std::string> paths;
  for (auto& p : *listed)
    if (backfill::is_raster_storage_path(p)) paths.push_back(std::move(p));
  counts.considered = paths.size();
  if (paths.empty()) co_return counts;

  // The job holds shared ownership of the context and the path list, so neither depends on this
  // coroutine's frame. `client`, `token` and `images_dir` are moved from here and must not be used
  // below.
  auto context = std::make_shared<const backfill::ImageWorkContext>(backfill::ImageWorkContext{
      std::move(client).value(), std::move(token).value(), std::move(images_dir).value(), board_id});
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
  backfill::ImageJob job = [context, shared](std::size_t i) { return prepare_image_renditions(*context, (*shared)[i]); };
  auto running = backfill::run_in_chunks(shared->size(), std::move(job), "rendition task");
  auto results = co_await std::move(running);
  // Results are matched to paths by index. The call still succeeds when every image failed; only
  // `failed` and the log tell.
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) {
      ++counts.prepared;
    } else {
      ++counts.failed;
      log::warn(kLog, "Publication rendition preparation failed for {}: {}", (*shared)[i],
                redact_urls_in(results[i].message()));
    }
  }
  log::info(kLog, "Publication renditions: prepared {} of {} image(s), {} will publish from thumbnails",
            counts.prepared, counts.considered, counts.failed);
  co_return counts;
}

std::string to_json(const RenditionCounts& c) {
  json::Writer w;
  w.begin_object();
  w.key("considered");
  w.uinteger(c.considered);
  w.key("prepared");
  w.uinteger(c.prepared);
  w.key("failed");
  w.uinteger(c.failed);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::renditions
