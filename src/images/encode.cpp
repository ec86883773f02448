/*
 * Turns pixels into WebP or PNG bytes. Both WebP entry points end in one lossy save after the size
 * and quality checks; encode_webp first wraps its pixels as a libvips image. PNG takes one of two
 * roads: integer layouts go to encode_png_strips, while float layouts are scaled to 16 bits and
 * saved by libvips. The libvips savers hand back a buffer that take_buffer copies and frees.
 */
#include "images/images.h"
#include "images/vips_support.h"

namespace quenza::images {

using detail::take_vips_error;
using detail::VipsRef;

namespace {

// libwebp's own bound on either side.
constexpr std::uint32_t kWebpMaxDimension = 16383;

// Takes ownership of data, which libvips allocated with GLib, hence g_free. The pointer is dead
// after this call.
Bytes take_buffer(void* data, std::size_t size) {
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return out;
}

Result<Bytes> save_webp(VipsImage* rgb, int quality) {
  void* data = nullptr;
  std::size_t size = 0;
  if (vips_webpsave_buffer(rgb, &data, &size, "Q", quality, "lossless", FALSE, "strip", TRUE, nullptr) != 0)
    return fail("Failed to encode WebP: " + take_vips_error());
  return take_buffer(data, size);
}

}  // namespace

namespace detail {
// Shared with the thumbnail road, which has its pixels as a libvips image.
Result<Bytes> encode_webp_vips(VipsImage* image, bool has_alpha, int quality) {
  auto w = static_cast<std::uint32_t>(vips_image_get_width(image));
  auto h = static_cast<std::uint32_t>(vips_image_get_height(image));
  // Both ends are valid, so 0 and 100 pass. Quality is judged before the size here, so a call that
  // is wrong in both gets the configuration error.
  if (quality < 0 || quality > 100) return fail("Failed to encode WebP: VP8_ENC_ERROR_INVALID_CONFIGURATION");
  if (w == 0 || h == 0 || w > kWebpMaxDimension || h > kWebpMaxDimension)
    return fail("Failed to encode WebP: VP8_ENC_ERROR_BAD_DIMENSION");
  auto rgb = to_rgb8_or_rgba8(image, has_alpha);
  if (!rgb) return fail("Failed to encode WebP: " + rgb.message());
  return save_webp(rgb->get(), quality);
}
}  // namespace detail

Result<Bytes> encode_webp(const DecodedImage& image, int quality) {
  // The same bounds as in encode_webp_vips, tested before wrapping so that a picture with a zero
  // or oversized side gets the dimension error and not a libvips message.
  if (image.width() == 0 || image.height() == 0 || image.width() > kWebpMaxDimension ||
      image.height() > kWebpMaxDimension)
    return fail("Failed to encode WebP: VP8_ENC_ERROR_BAD_DIMENSION");
  VipsRef wrapped = detail::wrap_pixels(image);
  if (!wrapped) return fail("Failed to encode WebP: " + take_vips_error());
  return detail::encode_webp_vips(wrapped.get(), layout_has_alpha(image.layout()), quality);
}

namespace detail {
Result<Bytes> encode_png_strips(const DecodedImage& image);
}

Result<Bytes> encode_png(const DecodedImage& image) {
  // Only the two float layouts go past this block.
  if (image.layout() != PixelLayout::Rgb32F && image.layout() != PixelLayout::Rgba32F) {
    auto png = detail::encode_png_strips(image);
    if (!png) return fail("Failed to encode resized image: " + png.message());
    return png;
  }
  VipsRef wrapped = detail::wrap_pixels(image);
  if (!wrapped) return fail("Failed to encode resized image: " + take_vips_error());
  VipsRef source = std::move(wrapped);
  if (image.layout() == PixelLayout::Rgb32F || image.layout() == PixelLayout::Rgba32F) {
    // PNG has no float samples: keep the precision in 16 bits.
    VipsRef scaled, cast;
    // The cast cuts off the fraction, so adding 0.5 first rounds to nearest: a sample of 0.25
    // becomes 16383.75 + 0.5 = 16384.25, stored as 16384. Values outside the 16-bit range are
    // clipped by the cast, so 1.0 gives 65535 and so does anything brighter. Alpha is scaled in
    // the same way.
    if (vips_linear1(source.get(), scaled.out(), 65535.0, 0.5, nullptr) != 0 ||
        vips_cast_ushort(scaled.get(), cast.out(), nullptr) != 0)
      return fail("Failed to encode resized image: " + take_vips_error());
    VipsRef tagged;
    // Changes only the tag, not the samples. The cast leaves the old interpretation in place, and
    // the saver goes by it when it picks the bit depth and colour conversion.
    if (vips_copy(cast.get(), tagged.out(), "interpretation", VIPS_INTERPRETATION_RGB16, nullptr) != 0)
      return fail("Failed to encode resized image: " + take_vips_error());
    // The intermediate images can go out of scope here, because a libvips image keeps references
    // to those it is computed from.
    source = std::move(tagged);
  }
  void* data = nullptr;
  std::size_t size = 0;
  // Level 2 with the "sub" row filter: about twice as fast as libvips'
  // default (level 6, no filter) on photographs, and smaller as well.
  if (vips_pngsave_buffer(source.get(), &data, &size, "strip", TRUE, "compression", 2, "filter",
                          VIPS_FOREIGN_PNG_FILTER_SUB, nullptr) != 0)
    return fail("Failed to encode resized image: " + take_vips_error());
  return take_buffer(data, size);
}

}  // namespace quenza::images
