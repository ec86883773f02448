// Cloud thumbnails for image elements that have none: a 384-pixel WebP of
// each image, made here and attached to its image row by the backend, which
// answers where it stored it.
#pragma once

#include <string>
#include <vector>

#include "cloud/thumbnail_backfill/image_sources.h"
#include "lib/request_records.h"

namespace quenza::cloud::backfill {

inline constexpr std::string_view kLog = "app_lib::cloud::thumbnail_backfill";

struct BackfilledThumbnail {
  std::string id;
  std::string thumbnailSrc;
};

// The thumbnail's storage path, or the error text.
Result<std::string> backfill_one_thumbnail(const ImageWorkContext& context, const lib::ThumbnailCandidate& candidate);

// Only candidates with a raster storage path are worked on; with none left
// nothing is asked of the session. Not signed in: an empty answer. The
// answer holds the successes, in candidate order; failures are logged.
runtime::Task<Result<std::vector<BackfilledThumbnail>>> backfill_cloud_thumbnails(
    std::string board_id, std::vector<lib::ThumbnailCandidate> candidates, CloudImageAccess access);

std::string to_json(const std::vector<BackfilledThumbnail>& answer);

}  // namespace quenza::cloud::backfill
