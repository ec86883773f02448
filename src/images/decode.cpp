// Decoding under the 512 MiB budget. The size of the final pixel buffer is
// judged from the header alone, before a single pixel is decoded, so a forged
// header cannot make the process allocate more than the budget.
#include <algorithm>
#include <cstdlib>

#include "images/decode_budget.h"
#include "images/images.h"
#include "images/vips_support.h"

namespace quenza::images {

using detail::take_vips_error;
using detail::VipsRef;

namespace {

std::uint32_t le16(ByteView b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(ByteView b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// BMP goes through ImageMagick, which decodes everything while it reads the
// header; so its size is checked from the BMP header here first.
std::optional<ImageLoadError> check_bmp_header(ByteView b) {
  if (b.size() < 26) return std::nullopt;  // the decoder will refuse it
  std::uint32_t dib = le32(b, 14);
  std::uint64_t w = 0, h = 0, bits = 24;
  if (dib == 12) {
    w = le16(b, 18);
    h = le16(b, 20);
    bits = le16(b, 24);
  } else {
    if (b.size() < 30) return std::nullopt;
    auto sw = static_cast<std::int32_t>(le32(b, 18));
    auto sh = static_cast<std::int32_t>(le32(b, 22));
    w = static_cast<std::uint64_t>(std::llabs(sw));
    h = static_cast<std::uint64_t>(std::llabs(sh));
    bits = le16(b, 28);
  }
  std::uint64_t bpp = bits == 32 ? 4 : 3;
  if (w * h * bpp > kDecodeAllocationLimit) {
    return ImageLoadError::too_large(static_cast<std::uint32_t>(std::min<std::uint64_t>(w, UINT32_MAX)),
                                     static_cast<std::uint32_t>(std::min<std::uint64_t>(h, UINT32_MAX)));
  }
  return std::nullopt;
}

// Opens the loader for `format`: libvips reads only the header here and
// decodes when the pixels are asked for.
int open_loader(ImageFormat format, ByteView bytes, VipsImage** out, int jpeg_shrink = 1,
                double webp_scale = 1.0) {
  void* buf = const_cast<std::uint8_t*>(bytes.data());
  std::size_t len = bytes.size();
  if (format == ImageFormat::Jpeg && jpeg_shrink > 1) {
    return vips_jpegload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                "shrink", jpeg_shrink, nullptr);
  }
  if (format == ImageFormat::WebP && webp_scale < 1.0) {
    return vips_webpload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                "scale", webp_scale, nullptr);
  }
  switch (format) {
    case ImageFormat::Png:
      return vips_pngload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                 VIPS_FAIL_ON_ERROR, nullptr);
    case ImageFormat::Jpeg:
      return vips_jpegload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                  VIPS_FAIL_ON_ERROR, nullptr);
    case ImageFormat::Gif:
      return vips_gifload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                 VIPS_FAIL_ON_ERROR, nullptr);
    case ImageFormat::WebP:
      return vips_webpload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                  VIPS_FAIL_ON_ERROR, nullptr);
    case ImageFormat::Bmp:
      return vips_magickload_buffer(buf, len, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, nullptr);
    default:
      return -1;
  }
}

struct Normalized {
  VipsRef image;
  PixelLayout layout;
};

// Brings what the loader gives into one of the ten layouts. The loaders of
// the five formats give them directly, apart from CMYK JPEGs.
Result<Normalized> normalize(VipsRef image) {
  VipsRef next;
  if (vips_image_guess_interpretation(image.get()) == VIPS_INTERPRETATION_CMYK) {
    if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
      return fail(take_vips_error());
    image = std::move(next);
  }
  if (vips_image_get_bands(image.get()) > 4) {
    if (vips_extract_band(image.get(), next.out(), 0, "n", 4, nullptr) != 0) return fail(take_vips_error());
    image = std::move(next);
  }
  switch (vips_image_get_format(image.get())) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_FLOAT:
      break;
    case VIPS_FORMAT_CHAR:
      if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0) return fail(take_vips_error());
      image = std::move(next);
      break;
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_INT:
    case VIPS_FORMAT_UINT:
      if (vips_cast_ushort(image.get(), next.out(), nullptr) != 0) return fail(take_vips_error());
      image = std::move(next);
      break;
    case VIPS_FORMAT_DOUBLE:
      if (vips_cast_float(image.get(), next.out(), nullptr) != 0) return fail(take_vips_error());
      image = std::move(next);
      break;
    default:
      return fail("unsupported sample format");
  }
  if (vips_image_get_format(image.get()) == VIPS_FORMAT_FLOAT && vips_image_get_bands(image.get()) <= 2) {
    // Float pictures exist only as RGB and RGBA.
    VipsRef grey, alpha;
    if (vips_extract_band(image.get(), grey.out(), 0, nullptr) != 0) return fail(take_vips_error());
    VipsImage* parts[4] = {grey.get(), grey.get(), grey.get(), nullptr};
    int n = 3;
    if (vips_image_get_bands(image.get()) == 2) {
      if (vips_extract_band(image.get(), alpha.out(), 1, nullptr) != 0) return fail(take_vips_error());
      parts[3] = alpha.get();
      n = 4;
    }
    if (vips_bandjoin(parts, next.out(), n, nullptr) != 0) return fail(take_vips_error());
    image = std::move(next);
  }
  auto layout = detail::layout_of(image.get());
  if (!layout) return fail("unsupported pixel layout");
  return Normalized{std::move(image), *layout};
}

Result<Normalized, ImageLoadError> open_for_decode(ByteView bytes) {
  detail::ensure_vips();
  auto format = guess_image_format(bytes);
  if (!format) return ImageLoadError::other(std::string(kUnknownFormatText));
  switch (*format) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
    case ImageFormat::Gif:
    case ImageFormat::WebP:
    case ImageFormat::Bmp:
      break;
    default:
      return ImageLoadError::other("The image format " + std::string(image_format_name(*format)) +
                                   " is not supported");
  }
  if (*format == ImageFormat::Bmp) {
    if (auto refused = check_bmp_header(bytes)) return std::move(*refused);
  }
  VipsRef raw;
  vips_error_clear();
  if (open_loader(*format, bytes, raw.out()) != 0) return ImageLoadError::other(take_vips_error());
  auto normalized = normalize(std::move(raw));
  if (!normalized) return ImageLoadError::other(normalized.message());
  auto w = static_cast<std::uint64_t>(vips_image_get_width(normalized->image.get()));
  auto h = static_cast<std::uint64_t>(vips_image_get_height(normalized->image.get()));
  if (w * h * layout_bytes_per_pixel(normalized->layout) > kDecodeAllocationLimit) {
    return ImageLoadError::too_large(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  }
  return std::move(normalized).value();
}


// An interlaced PNG is decoded whole before its first row comes out; a
// plain one streams row by row.
bool png_is_interlaced(ByteView b) { return b.size() > 28 && b[28] != 0; }

// A progressive JPEG keeps the coefficients of the whole picture until its
// last scan; a baseline one streams.
bool jpeg_is_progressive(ByteView b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return false;
    std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA) return false;  // start of scan: no frame header said so
    if ((marker >= 0xC2 && marker <= 0xC3) || (marker >= 0xC6 && marker <= 0xC7) ||
        (marker >= 0xCA && marker <= 0xCB) || (marker >= 0xCE && marker <= 0xCF))
      return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    at += 2 + ((static_cast<std::size_t>(b[at + 2]) << 8) | b[at + 3]);
  }
  return false;
}

// What a decoder holds besides the pixels it gives back, for a picture of
// w × h opened at dw × dh (a reduced scale for JPEG and WebP), as measured
// with libvips 8.14: GIF decodes into a whole canvas of RGBA and keeps about
// as much again meanwhile (1.65 times the canvas), WebP decodes a whole
// frame and copies it (2.5 times the frame's RGBA), BMP goes through
// ImageMagick's 16-bit pixel cache. PNG and JPEG stream, unless interlaced
// or progressive.
std::uint64_t decoder_working_bytes(ImageFormat format, ByteView bytes, std::uint64_t w, std::uint64_t h,
                                    std::uint64_t dw, std::uint64_t dh, std::uint64_t bands) {
  switch (format) {
    case ImageFormat::Png:
      return png_is_interlaced(bytes) ? w * h * bands * 2 : 0;
    case ImageFormat::Jpeg:
      return jpeg_is_progressive(bytes) ? w * h * bands * 2 : 0;
    case ImageFormat::Gif:
      return w * h * 4 * 7 / 4;
    case ImageFormat::WebP:
      return dw * dh * 4 * 5 / 2;
    case ImageFormat::Bmp:
      return w * h * 8;
    default:
      return 0;
  }
}

}  // namespace

namespace detail {
Result<OpenedImage, ImageLoadError> open_checked(ByteView bytes) {
  auto opened = open_for_decode(bytes);
  if (!opened) return std::move(opened).error();
  return OpenedImage{std::move(opened.value().image), opened.value().layout};
}

Result<BudgetedImage, ImageLoadError> open_within_budget(ByteView bytes, std::uint32_t bound) {
  auto opened = open_for_decode(bytes);
  if (!opened) return std::move(opened).error();
  auto format = *guess_image_format(bytes);
  PixelLayout layout = opened.value().layout;
  auto w = static_cast<std::uint32_t>(vips_image_get_width(opened.value().image.get()));
  auto h = static_cast<std::uint32_t>(vips_image_get_height(opened.value().image.get()));
  bool reduce = bound > 0 && (w > bound || h > bound);
  auto [nw, nh] = reduce ? fit_dimensions(w, h, bound) : std::pair{w, h};
  BudgetedImage out{std::move(opened.value().image), layout, w, h, nw, nh, {}};
  std::uint64_t dw = w, dh = h;
  if (reduce && (format == ImageFormat::Jpeg || format == ImageFormat::WebP)) {
    // Shrink on load: libjpeg and libwebp decode straight to a reduced
    // scale that still leaves at least twice the target's pixels, so the
    // Lanczos pass that follows has the detail it needs.
    int shrink = 1;
    for (int f : {8, 4, 2}) {
      if (w >= 2ull * nw * f && h >= 2ull * nh * f) {
        shrink = f;
        break;
      }
    }
    double scale = std::min(1.0, std::max(2.0 * nw / w, 2.0 * nh / h));
    if ((format == ImageFormat::Jpeg && shrink > 1) || (format == ImageFormat::WebP && scale < 1.0)) {
      auto scaled = open_scaled(bytes, format == ImageFormat::Jpeg ? shrink : 1,
                                format == ImageFormat::WebP ? scale : 1.0);
      if (!scaled) return ImageLoadError::other(scaled.message());
      out.image = std::move(scaled->image);
      out.layout = scaled->layout;
      dw = static_cast<std::uint64_t>(vips_image_get_width(out.image.get()));
      dh = static_cast<std::uint64_t>(vips_image_get_height(out.image.get()));
    }
  }
  std::uint64_t bpp = layout_bytes_per_pixel(out.layout);
  std::uint64_t bands = layout_channels(out.layout);
  std::uint64_t peak = static_cast<std::uint64_t>(nw) * nh * bpp +
                       decoder_working_bytes(format, bytes, w, h, dw, dh, bands);
  if (peak > kDecodeAllocationLimit) return ImageLoadError::too_large(w, h);
  out.reservation = decode_budget().reserve(peak);
  return out;
}

Result<OpenedImage> open_scaled(ByteView bytes, int jpeg_shrink, double webp_scale) {
  ensure_vips();
  auto format = guess_image_format(bytes);
  if (!format) return fail(std::string(kUnknownFormatText));
  VipsRef raw;
  vips_error_clear();
  if (open_loader(*format, bytes, raw.out(), jpeg_shrink, webp_scale) != 0) return fail(take_vips_error());
  auto normalized = normalize(std::move(raw));
  if (!normalized) return fail(normalized.message());
  return OpenedImage{std::move(normalized->image), normalized->layout};
}
}  // namespace detail

Result<DecodedImage, ImageLoadError> decode_image(ByteView bytes) {
  auto opened = detail::open_within_budget(bytes, 0);
  if (!opened) return std::move(opened).error();
  auto image = detail::materialize(opened.value().image.get(), opened.value().layout);
  if (!image) return ImageLoadError::other(image.message());
  return std::move(image).value();
}

Result<std::pair<std::uint32_t, std::uint32_t>, ImageLoadError> read_image_dimensions(ByteView bytes) {
  auto opened = open_for_decode(bytes);
  if (!opened) return std::move(opened).error();
  VipsImage* image = opened.value().image.get();
  return std::pair{static_cast<std::uint32_t>(vips_image_get_width(image)),
                   static_cast<std::uint32_t>(vips_image_get_height(image))};
}

std::string describe_image_load_error(const ImageLoadError& error) {
  if (error.kind == ImageLoadError::Kind::TooLarge) {
    std::string inner = "too large to open (" + std::to_string(error.width) + "\u00d7" +
                        std::to_string(error.height) + " pixels)";
    return "This image is " + inner + ". Try a smaller copy.";
  }
  return "Failed to load image: " + error.message;
}

Result<DecodedImage> decode_image_text_error(ByteView bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) {
    std::string text = describe_image_load_error(decoded.error());
    if (decoded.error().kind == ImageLoadError::Kind::TooLarge) return Error::coded("IMAGE_TOO_LARGE", std::move(text));
    return fail(std::move(text));
  }
  return std::move(decoded).value();
}

}  // namespace quenza::images
