/*
 * Keeps recent images under rising ids; find shares ownership, so an image already handed out
 * survives its removal here.
 */
#include "shell_api/platform_services.h"

namespace quenza::shell {

std::uint32_t ImageResources::add(RgbaImage image) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  // The map is ordered by id, so begin() is the oldest: adding id 5 drops id 1.
  images_[rid] = std::make_shared<const RgbaImage>(std::move(image));
  while (images_.size() > kKept) images_.erase(images_.begin());
  return rid;
}

std::shared_ptr<const RgbaImage> ImageResources::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  return it == images_.end() ? nullptr : it->second;
}

}  // namespace quenza::shell
