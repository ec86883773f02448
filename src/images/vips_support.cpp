/*
 * Starts libvips and carries pictures between the program's DecodedImage and libvips images.
 * wrap_pixels gives libvips a view of existing pixels, and materialize runs a lazy pipeline and
 * takes ownership of the pixels it yields. Between the two, band_format and layout_of translate
 * sample formats in opposite directions, and to_rgb8_or_rgba8 reduces other formats to 8-bit
 * colour. Failed libvips calls leave their text in libvips' buffer, which take_vips_error reads
 * and empties.
 */
#include "images/vips_support.h"

#include <mutex>

#include "logging/log.h"

namespace quenza::images::detail {

namespace {

// Every message is logged at debug level whatever its GLib level, and a null message becomes an
// empty string before it is formatted.
void route_vips_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // libvips reports recoverable decoder trouble (a short JPEG, a bad CRC) as
  // GLib warnings; they belong in our log, not on standard error.
  log::debug("app_lib::images", "libvips: {}", message ? message : "");
}

}  // namespace

// Threads that arrive during the first call wait until the whole setup is done. A failed start is
// logged and not tried again, since the callback still returns normally.
void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("quenza") != 0) {
      log::error("app_lib::images", "libvips failed to start: {}", take_vips_error());
    }
    // Each pipeline runs on this many of libvips' threads, which it keeps
    // for reuse; a few are enough for pictures of a few megapixels, and
    // several saves run at once.
    if (!g_getenv("VIPS_CONCURRENCY")) vips_concurrency_set(4);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // Critical messages and errors are not in this mask, so they keep GLib's default handling.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                          G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      route_vips_log, nullptr);
  });
}

// The text is copied before the buffer is cleared, as the pointer belongs to libvips. Clearing
// matters because libvips appends: without it, the next failure would repeat this one's text.
std::string take_vips_error() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // libvips puts each message on its own line; joined by spaces they fit in one log line or error
  // text, so "a\nb\n" becomes "a b".
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  if (text.empty()) text = "unknown error";
  return text;
}

namespace {

// Gives only the sample type; the number of bands comes from layout_channels, and both are needed
// to describe a layout to libvips.
VipsBandFormat band_format(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8:
    case PixelLayout::La8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8:
      return VIPS_FORMAT_UCHAR;
    case PixelLayout::L16:
    case PixelLayout::La16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16:
      return VIPS_FORMAT_USHORT;
    case PixelLayout::Rgb32F:
    case PixelLayout::Rgba32F:
      return VIPS_FORMAT_FLOAT;
  }
  return VIPS_FORMAT_UCHAR;
}

}  // namespace

VipsRef wrap_pixels(const DecodedImage& image) {
  ensure_vips();
  auto px = image.pixels();
  // libvips checks the byte count against the shape: 100×50 in Rgba16 needs 100 × 50 × 4 × 2 =
  // 40000 bytes. A smaller buffer gives an empty reference, with the reason left for the caller to
  // fetch through take_vips_error.
  VipsRef raw(vips_image_new_from_memory(px.data(), px.size(), static_cast<int>(image.width()),
                                         static_cast<int>(image.height()),
                                         static_cast<int>(layout_channels(image.layout())),
                                         band_format(image.layout())));
  if (!raw) return raw;
  // Savers pick their conversions from the interpretation, so it has to say
  // what the samples are (16-bit samples would otherwise be cut to 8 bits).
  bool grey = layout_channels(image.layout()) <= 2;
  VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
  switch (band_format(image.layout())) {
    case VIPS_FORMAT_USHORT:
      interpretation = grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
      break;
    case VIPS_FORMAT_FLOAT:
      // The float layouts exist only in colour, so there is no grey case here.
      interpretation = VIPS_INTERPRETATION_scRGB;
      break;
    default:
      interpretation = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
      break;
  }
  VipsRef tagged;
  // The copy makes a new image header with the tag and does not duplicate the pixels. It holds its
  // own reference to `raw`, which may therefore be released on return.
  if (vips_copy(raw.get(), tagged.out(), "interpretation", interpretation, nullptr) != 0) return VipsRef();
  return tagged;
}

// Returns nothing for shapes without a layout, such as five bands or single-band float, so the
// caller has to convert those first.
std::optional<PixelLayout> layout_of(VipsImage* image) {
  int bands = vips_image_get_bands(image);
  switch (vips_image_get_format(image)) {
    case VIPS_FORMAT_UCHAR:
      if (bands == 1) return PixelLayout::L8;
      if (bands == 2) return PixelLayout::La8;
      if (bands == 3) return PixelLayout::Rgb8;
      if (bands == 4) return PixelLayout::Rgba8;
      break;
    case VIPS_FORMAT_USHORT:
      if (bands == 1) return PixelLayout::L16;
      if (bands == 2) return PixelLayout::La16;
      if (bands == 3) return PixelLayout::Rgb16;
      if (bands == 4) return PixelLayout::Rgba16;
      break;
    case VIPS_FORMAT_FLOAT:
      if (bands == 3) return PixelLayout::Rgb32F;
      if (bands == 4) return PixelLayout::Rgba32F;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// A lazily opened picture is really decoded here, so damage in the file can first show up as a
// failure of this call.
Result<DecodedImage> materialize(VipsImage* image, PixelLayout layout) {
  std::size_t size = 0;
  void* data = vips_image_write_to_memory(image, &size);
  if (!data) return fail(take_vips_error());
  // The buffer comes from GLib's allocator and has to go back through g_free. Handing it over at
  // once also frees it when the size check below fails.
  std::shared_ptr<const std::uint8_t> owned(static_cast<const std::uint8_t*>(data),
                                            [](const std::uint8_t* p) { g_free(const_cast<std::uint8_t*>(p)); });
  DecodedImage out(static_cast<std::uint32_t>(vips_image_get_width(image)),
                   static_cast<std::uint32_t>(vips_image_get_height(image)), layout, std::move(owned));
  // Catches a layout that does not match the image: 100×50 in three 8-bit bands is 15000 bytes,
  // while Rgba8 would need 20000.
  if (out.byte_size() != size) return fail("decoded pixel buffer has an unexpected size");
  return out;
}

namespace {
Result<VipsRef> convert_to_8bit_colour(VipsImage* image, bool has_alpha);
}

Result<VipsRef> to_rgb8_or_rgba8(VipsImage* image, bool has_alpha) {
  auto converted = convert_to_8bit_colour(image, has_alpha);
  if (!converted) return converted;
  VipsRef tagged;
  // The conversion changes samples and bands, but the image can still carry a grey, 16-bit or
  // float interpretation, which savers would act on.
  if (vips_copy(converted->get(), tagged.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return fail(take_vips_error());
  return tagged;
}

namespace {
Result<VipsRef> convert_to_8bit_colour(VipsImage* image, bool has_alpha) {
  // `current` releases a reference when it is replaced or destroyed, so it needs one of its own;
  // the caller keeps theirs.
  VipsRef current(image);
  g_object_ref(image);
  VipsRef next;
  switch (vips_image_get_format(current.get())) {
    case VIPS_FORMAT_UCHAR:
      break;
    // The divisor is 257 because 65535 = 255 × 257. A sample of 1000 gives 3.89 + 0.5 = 4.39,
    // stored as 4.
    case VIPS_FORMAT_USHORT:
      // 65535 maps to 255; the offset turns libvips' truncation into rounding.
      if (vips_linear1(current.get(), next.out(), 1.0 / 257.0, 0.5, "uchar", TRUE, nullptr) != 0)
        return fail(take_vips_error());
      current = std::move(next);
      break;
    case VIPS_FORMAT_FLOAT:
    // Samples from 0 to 1 are spread over 0 to 255: 0.5 gives 127.5 + 0.5 = 128. Values outside
    // are clipped, so 1.2 becomes 255.
    case VIPS_FORMAT_DOUBLE:
      if (vips_linear1(current.get(), next.out(), 255.0, 0.5, "uchar", TRUE, nullptr) != 0)
        return fail(take_vips_error());
      current = std::move(next);
      break;
    default:
      // Other sample types are clipped and not scaled: an integer sample of 300 becomes 255.
      if (vips_cast_uchar(current.get(), next.out(), nullptr) != 0) return fail(take_vips_error());
      current = std::move(next);
      break;
  }
  int bands = vips_image_get_bands(current.get());
  int wanted = has_alpha ? 4 : 3;
  if (bands == wanted) return current;
  if (bands == 1 || bands == 2) {
    VipsRef grey, alpha;
    if (vips_extract_band(current.get(), grey.out(), 0, nullptr) != 0) return fail(take_vips_error());
    // The one grey band serves as red, green and blue. These are borrowed pointers, so `grey` and
    // `alpha` have to outlive the join call; a second band is left out when no alpha is wanted.
    VipsImage* parts[4] = {grey.get(), grey.get(), grey.get(), nullptr};
    int n = 3;
    if (has_alpha) {
      if (bands == 2) {
        if (vips_extract_band(current.get(), alpha.out(), 1, nullptr) != 0) return fail(take_vips_error());
      } else {
        // Luminance without alpha asked for RGBA: fully opaque.
        VipsRef opaque;
        // vips_black yields a single band of zeros, and 0 × 1 + 255 makes each alpha sample 255.
        if (vips_black(opaque.out(), vips_image_get_width(current.get()),
                       vips_image_get_height(current.get()), nullptr) != 0 ||
            vips_linear1(opaque.get(), alpha.out(), 1.0, 255.0, "uchar", TRUE, nullptr) != 0)
          return fail(take_vips_error());
      }
      parts[3] = alpha.get();
      n = 4;
    }
    if (vips_bandjoin(parts, next.out(), n, nullptr) != 0) return fail(take_vips_error());
    return next;
  }
  if (bands >= 4 && !has_alpha) {
    if (vips_extract_band(current.get(), next.out(), 0, "n", 3, nullptr) != 0) return fail(take_vips_error());
    return next;
  }
  // Four bands with alpha have already been returned unchanged, so this handles five or more: the
  // first four are kept, the fourth as alpha.
  if (bands > 4) {
    if (vips_extract_band(current.get(), next.out(), 0, "n", 4, nullptr) != 0) return fail(take_vips_error());
    return next;
  }
  // Three bands asked for RGBA.
  if (vips_addalpha(current.get(), next.out(), nullptr) != 0) return fail(take_vips_error());
  return next;
}
}  // namespace

}  // namespace quenza::images::detail
