/*
 * Gives the fixed facts of each pixel layout and builds images that own their pixels. The layout
 * functions feed one another: byte_size multiplies the sides by layout_bytes_per_pixel, which in
 * turn scales layout_channels by the sample size. Pixels sit behind a shared pointer to const, so
 * copies of the pointer share one buffer.
 */
#include <cstring>

#include "images/images.h"

namespace quenza::images {

bool layout_has_alpha(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::La8:
    case PixelLayout::Rgba8:
    case PixelLayout::La16:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32F:
      return true;
    default:
      return false;
  }
}

std::size_t layout_channels(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8:
    case PixelLayout::L16:
      return 1;
    case PixelLayout::La8:
    case PixelLayout::La16:
      return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgb32F:
      return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32F:
      return 4;
  }
  // Reached only by a value that is none of the enumerators.
  return 4;
}

// Sample size times channel count: Rgb16 gives 2 * 3 = 6 bytes, Rgba32F gives 4 * 4 = 16.
std::size_t layout_bytes_per_pixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8:
    case PixelLayout::La8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8:
      return layout_channels(layout);
    case PixelLayout::L16:
    case PixelLayout::La16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16:
      return 2 * layout_channels(layout);
    case PixelLayout::Rgb32F:
    case PixelLayout::Rgba32F:
      return 4 * layout_channels(layout);
  }
  return 4;
}

std::string_view layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: return "L8";
    case PixelLayout::La8: return "La8";
    case PixelLayout::Rgb8: return "Rgb8";
    case PixelLayout::Rgba8: return "Rgba8";
    case PixelLayout::L16: return "L16";
    case PixelLayout::La16: return "La16";
    case PixelLayout::Rgb16: return "Rgb16";
    case PixelLayout::Rgba16: return "Rgba16";
    case PixelLayout::Rgb32F: return "Rgb32F";
    case PixelLayout::Rgba32F: return "Rgba32F";
  }
  return "?";
}

DecodedImage::DecodedImage(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                           std::shared_ptr<const std::uint8_t> pixels)
    : width_(width), height_(height), layout_(layout), pixels_(std::move(pixels)) {}

// Copies the caller's bytes, which may go away afterwards. The length is not compared with the
// width, height and layout, so the caller must pass a matching buffer.
DecodedImage DecodedImage::from_pixels(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                       ByteView pixels) {
  // At least one byte is allocated, so the pointer is not null even for an empty picture.
  std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[pixels.size() ? pixels.size() : 1]);
  if (!pixels.empty()) std::memcpy(copy.get(), pixels.data(), pixels.size());
  // The aliasing constructor exposes a plain pointer but keeps the array's owner, so the memory is
  // still freed with delete[].
  return DecodedImage(width, height, layout, std::shared_ptr<const std::uint8_t>(copy, copy.get()));
}

std::size_t DecodedImage::byte_size() const {
  // The cast comes first so that the product is formed in size_t: 40000 × 40000 in Rgba8 is 6.4
  // billion bytes, more than 32 bits hold.
  return static_cast<std::size_t>(width_) * height_ * layout_bytes_per_pixel(layout_);
}

}  // namespace quenza::images
