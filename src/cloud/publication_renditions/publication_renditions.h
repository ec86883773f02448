// The two WebP renditions a published page shows of each cloud image of a
// board: medium ("m", longest side at most 1024) and large ("l", at most
// 2048). They are made here, from the local copy when there is one, and
// attached to the image row by the backend; images that fail are counted
// and published from their thumbnails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/thumbnail_backfill/image_sources.h"
#include "images/images.h"

namespace quenza::cloud::renditions {

inline constexpr std::string_view kLog = "app_lib::cloud::publication_renditions";

struct RenditionSize {
  std::string_view name;
  std::uint32_t longest_side;
  std::size_t byte_cap;
};
inline constexpr RenditionSize kMedium{"m", 1024, 1'572'864};
inline constexpr RenditionSize kLarge{"l", 2048, 4'194'304};
inline constexpr int kRenditionQuality = 82;

struct RenditionCounts {
  std::uint64_t considered = 0;
  std::uint64_t prepared = 0;
  std::uint64_t failed = 0;
};

// The WebP bytes of one rendition, or the error text. Pure and blocking.
Result<quenza::images::FittedWebp> generate_publication_rendition(quenza::images::ByteView bytes,
                                                                  const RenditionSize& size);

// Both renditions of one image made and attached, or the error text.
Result<std::string> prepare_image_renditions(const backfill::ImageWorkContext& context,
                                             std::string_view storage_path);

// Not signed in: all counts 0 and nothing sent.
runtime::Task<Result<RenditionCounts>> prepare_publication_renditions(std::string board_id,
                                                                      backfill::CloudImageAccess access);

std::string to_json(const RenditionCounts& counts);

}  // namespace quenza::cloud::renditions
