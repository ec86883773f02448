// Private to src/images/: libvips start-up, image references and error texts.
#pragma once

#include <string>
#include <utility>

#include "images/decode_budget.h"
#include "images/images.h"
#include "images/vips_library.h"

namespace quenza::images::detail {

// Starts libvips once per process. The operation cache is switched off: it
// would keep decoded pictures alive between saves, and it keys buffer loads by
// address, which a later buffer can reuse.
void ensure_vips();

// Owns one reference to a VipsImage.
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* image) : image_(image) {}
  VipsRef(VipsRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  VipsRef& operator=(VipsRef&& other) noexcept {
    if (this != &other) {
      reset();
      image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
  }
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  ~VipsRef() { reset(); }

  VipsImage* get() const { return image_; }
  VipsImage** out() {
    reset();
    return &image_;
  }
  explicit operator bool() const { return image_ != nullptr; }
  void reset() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
  }

 private:
  VipsImage* image_ = nullptr;
};

struct OpenedImage {
  VipsRef image;
  PixelLayout layout;
};
// Opens encoded bytes lazily after the size check of decode_image; nothing
// is decoded until the pixels are asked for.
Result<OpenedImage, ImageLoadError> open_checked(ByteView bytes);
// A picture opened for decoding with its share of the decode budget held:
// the size checks of decode_image on the full size first, then, when a side
// is over `bound` (0: no bound), JPEG and WebP reopened at a reduced scale,
// and the decode's peak (the pixels at `target_width` × `target_height` and
// what the decoder holds meanwhile) refused as too large when it is over the
// limit, else reserved. Keep it until the pixels are computed.
struct BudgetedImage {
  VipsRef image;
  PixelLayout layout;
  std::uint32_t width;  // as the header states
  std::uint32_t height;
  std::uint32_t target_width;
  std::uint32_t target_height;
  DecodeBudget::Reservation reservation;
};
Result<BudgetedImage, ImageLoadError> open_within_budget(ByteView bytes, std::uint32_t bound);
// Opens encoded bytes lazily, JPEG decoded at 1/jpeg_shrink of its size and
// WebP at webp_scale (libjpeg's and libwebp's own reduced decoding). No size
// check: callers have made it on the full size first.
Result<OpenedImage> open_scaled(ByteView bytes, int jpeg_shrink, double webp_scale);

// The text libvips left for the last failure on this thread, trimmed; the
// buffer is cleared.
std::string take_vips_error();

// An image over the pixels of `image` (not copied; `image` must outlive it).
VipsRef wrap_pixels(const DecodedImage& image);
// Computes `image` into memory as a DecodedImage of `layout`, which must match
// its bands and sample format.
Result<DecodedImage> materialize(VipsImage* image, PixelLayout layout);
// The layout that an image of these bands and sample format is kept in, when
// it is one of the ten.
std::optional<PixelLayout> layout_of(VipsImage* image);
// Converts to 8-bit RGB (no alpha) or 8-bit RGBA (alpha): luminance copied
// into the three colours, 16-bit samples scaled, float samples clamped.
Result<VipsRef> to_rgb8_or_rgba8(VipsImage* image, bool has_alpha);

}  // namespace quenza::images::detail
