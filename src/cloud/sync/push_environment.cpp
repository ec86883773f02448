/*
 * Small helpers for the push side: one counts the pictures that are still local without sending
 * them, one builds and sends the progress event, and one turns upload refusals into entries for
 * the sync result.
 */
#include "cloud/sync/push_environment.h"

#include "cloud/sync/upload_payload.h"
#include "json/writer.h"
#include "logging/log.h"

namespace quenza::cloud::sync {

runtime::Task<PushImageSummary> hold_back_local_images(const CloudClient&, std::string, std::string,
                                                       model::BoardData& board, std::size_t) {
  PushImageSummary s;
  // Fields are counted, not elements: an image whose source and thumbnail are both local adds 2 to
  // failed.
  for (const auto& e : board.elements)
    if (const auto* image = e.get_if<model::ImageElement>()) {
      if (is_local_image_source(image->src)) ++s.failed;
      if (image->thumbnailSrc && is_local_image_source(*image->thumbnailSrc)) ++s.failed;
    }
  co_return s;
}

void emit_sync_progress(const PushEnvironment& env, std::string_view phase, std::uint64_t current,
                        std::uint64_t total, const std::optional<std::string>& item) {
  // Without a listener no payload is built.
  if (!env.emit) return;
  json::Writer w;
  w.begin_object();
  w.key("phase");
  w.string(phase);
  w.key("current");
  w.uinteger(current);
  w.key("total");
  w.uinteger(total);
  if (item) {
    w.key("currentItem");
    w.string(*item);
  }
  w.end_object();
  env.emit("sync-progress", w.take());
}

std::vector<RejectedImage> to_rejected_images(std::string_view board_id, std::string_view board_name,
                                              const std::vector<PushImageRejection>& rejected) {
  std::vector<RejectedImage> out;
  // Refusals that were recorded earlier are skipped, so they are not reported again with each run.
  for (const auto& r : rejected)
    if (r.newly_recorded)
      out.push_back(RejectedImage{std::string(board_id), std::string(board_name), r.file_name, r.reason, r.cause,
                                  r.blocks_sync});
  return out;
}

}  // namespace quenza::cloud::sync
