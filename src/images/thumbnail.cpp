/*
 * Shrinks pictures to fit inside a square bound and encodes them as WebP, starting either from
 * pixels in memory or from encoded bytes. The functions that read bytes get an image, its layout
 * and a target size from open_within_budget, resample with vips_resize, correct the result with
 * exact_size, then compute the pixels. libvips works lazily, so a resize only describes the work,
 * and decoder errors can appear as late as the materialize or encode step. For the same reason the
 * budgeted value, which holds the source and its memory reservation, has to stay alive until that
 * last step.
 */
#include <cmath>

#include "images/images.h"
#include "images/vips_support.h"

namespace quenza::images {

using detail::take_vips_error;
using detail::VipsRef;

namespace detail {
Result<Bytes> encode_webp_vips(VipsImage* image, bool has_alpha, int quality);
}

namespace {

// Casting a double outside the target range is undefined in C++, so NaN, negative and huge values
// are dealt with before the cast. 66.5 gives 67, and 0.2 gives 0, which fit_dimensions then raises
// to 1.
std::uint32_t round_saturate(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  double r = std::round(v);  // half away from zero
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// Makes the output exactly `w` × `h` where libvips' own rounding of the size
// came out one pixel off.
Result<VipsRef> exact_size(VipsRef image, std::uint32_t w, std::uint32_t h) {
  auto iw = static_cast<std::uint32_t>(vips_image_get_width(image.get()));
  auto ih = static_cast<std::uint32_t>(vips_image_get_height(image.get()));
  if (iw == w && ih == h) return image;
  VipsRef next;
  // The picture is anchored at the top left. If 199 columns came out where 200 are wanted, the
  // last one is repeated instead of leaving a black edge; a surplus column or row is cut off at
  // the right or bottom.
  if (vips_embed(image.get(), next.out(), 0, 0, static_cast<int>(w), static_cast<int>(h), "extend",
                 VIPS_EXTEND_COPY, nullptr) != 0)
    return fail(take_vips_error());
  return next;
}

}  // namespace

// Both sides share one scale, set by the longer side, so the proportions hold. 4000×3000 with a
// bound of 200 gives a scale of 0.05 and 200×150. It also enlarges when both sides are below the
// bound, so callers that must not enlarge check the size first.
std::pair<std::uint32_t, std::uint32_t> fit_dimensions(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t bound) {
  double scale = static_cast<double>(bound) / static_cast<double>(std::max(width, height));
  std::uint32_t nw = round_saturate(width * scale);
  std::uint32_t nh = round_saturate(height * scale);
  // A very thin picture would lose its short side: 10000×10 with a bound of 200 scales to 200×0.2,
  // which rounds to 0. It becomes 200×1, as an image needs at least one row and one column.
  return {nw == 0 ? 1 : nw, nh == 0 ? 1 : nh};
}

Result<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width() && height == image.height()) return image;
  VipsRef source = detail::wrap_pixels(image);
  if (!source) return fail(take_vips_error());
  // Each side gets its own scale because the target sides were rounded separately. 1000×333 going
  // to 200×67 needs 0.2 across but about 0.2012 down.
  double hscale = static_cast<double>(width) / image.width();
  double vscale = static_cast<double>(height) / image.height();
  VipsRef resized;
  // No integer pre-shrink (gap 0): every output pixel comes from the full
  // Lanczos kernel over the source.
  if (vips_resize(source.get(), resized.out(), hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                  "gap", 0.0, nullptr) != 0)
    return fail(take_vips_error());
  auto exact = exact_size(std::move(resized), width, height);
  if (!exact) return fail(exact.message());
  // Resampling keeps the bands and sample format, so the source's layout still describes the
  // result. The pixels are computed here, while `image`, whose memory the wrapper reads, is still
  // alive.
  return detail::materialize(exact->get(), image.layout());
}

// The flag in the result says whether the picture was scaled down: false means the pixels have the
// full size stated in the header.
Result<std::pair<DecodedImage, bool>, ImageLoadError> decode_image_fitted(ByteView bytes, std::uint32_t bound) {
  auto opened = detail::open_within_budget(bytes, bound);
  if (!opened) return std::move(opened).error();
  VipsImage* src = opened.value().image.get();
  PixelLayout layout = opened.value().layout;
  std::uint32_t nw = opened.value().target_width, nh = opened.value().target_height;
  // The target is compared with the header's size and not with that of `src`, which may already
  // have been opened at a reduced scale.
  if (nw == opened.value().width && nh == opened.value().height) {
    auto image = detail::materialize(src, layout);
    if (!image) return ImageLoadError::other(image.message());
    return std::pair{std::move(image).value(), false};
  }
  // The scales are taken from the size `src` has now. If a 4000×3000 JPEG was opened at 2000×1500
  // and the target is 1000×750, the remaining scale is 0.5, not 0.25.
  double sw = vips_image_get_width(src), sh = vips_image_get_height(src);
  VipsRef resized;
  if (vips_resize(src, resized.out(), nw / sw, "vscale", nh / sh, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0,
                  nullptr) != 0)
    return ImageLoadError::other(take_vips_error());
  auto exact = exact_size(std::move(resized), nw, nh);
  if (!exact) return ImageLoadError::other(exact.message());
  auto image = detail::materialize(exact->get(), layout);
  if (!image) return ImageLoadError::other(image.message());
  return std::pair{std::move(image).value(), true};
}

Result<Bytes> generate_thumbnail(const DecodedImage& image) {
  // Points at the caller's image or at `resized`, so a picture that already fits is encoded
  // without a copy. `resized` is declared at function level because the pointer is still used
  // after the block that fills it.
  const DecodedImage* source = &image;
  DecodedImage resized;
  if (image.width() >= kThumbnailBound + 1 || image.height() >= kThumbnailBound + 1) {
    auto [nw, nh] = fit_dimensions(image.width(), image.height(), kThumbnailBound);
    if (nw != image.width() || nh != image.height()) {
      auto r = resize_lanczos3(image, nw, nh);
      if (!r) return fail("Failed to generate thumbnail: " + r.message());
      resized = std::move(r).value();
      source = &resized;
    }
  }
  auto webp = encode_webp(*source, kThumbnailQuality);
  if (!webp) return fail("Failed to generate thumbnail: " + webp.message());
  return webp;
}

Result<Thumbnail> thumbnail_from_encoded(ByteView bytes) {
  auto format = guess_image_format(bytes);
  // Bytes of no recognised format take this branch too, since an empty optional differs from both
  // values.
  if (format != ImageFormat::Jpeg && format != ImageFormat::WebP) {
    // No reduced decoding for these: decoded whole (within the budget) and
    // resampled from memory, which is faster than from the streaming decoder.
    auto decoded = decode_image_text_error(bytes);
    if (!decoded) return fail(decoded.message());
    // generate_thumbnail returns only the encoded bytes, so its choice of size is worked out again
    // here. The two conditions have to stay in step, or the reported size would differ from the
    // encoded one.
    auto [nw, nh] = decoded->width() < kThumbnailBound + 1 && decoded->height() < kThumbnailBound + 1
                        ? std::pair{decoded->width(), decoded->height()}
                        : fit_dimensions(decoded->width(), decoded->height(), kThumbnailBound);
    auto webp = generate_thumbnail(*decoded);
    if (!webp) return fail(webp.message());
    return Thumbnail{std::move(webp).value(), nw, nh};
  }
  // The same pictures are refused as by decode_image, whatever scale they
  // are then decoded at; JPEG and WebP are decoded at a reduced scale.
  auto budgeted = detail::open_within_budget(bytes, kThumbnailBound);
  if (!budgeted) return fail(describe_image_load_error(budgeted.error()));
  detail::BudgetedImage& opened_image = budgeted.value();
  auto w = opened_image.width, h = opened_image.height;
  // Both sides are within the bound, so generate_thumbnail encodes these pixels without resampling
  // and the header's size is the thumbnail's size.
  if (w < kThumbnailBound + 1 && h < kThumbnailBound + 1) {
    auto decoded = detail::materialize(opened_image.image.get(), opened_image.layout);
    if (!decoded) return fail("Failed to load image: " + decoded.message());
    auto webp = generate_thumbnail(*decoded);
    if (!webp) return fail(webp.message());
    return Thumbnail{std::move(webp).value(), w, h};
  }
  std::uint32_t nw = opened_image.target_width, nh = opened_image.target_height;
  auto* opened = &opened_image;
  VipsImage* src = opened->image.get();
  double hscale = static_cast<double>(nw) / vips_image_get_width(src);
  double vscale = static_cast<double>(nh) / vips_image_get_height(src);
  VipsRef resized;
  if (vips_resize(src, resized.out(), hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0,
                  nullptr) != 0)
    return fail("Failed to load image: " + take_vips_error());
  auto exact = exact_size(std::move(resized), nw, nh);
  if (!exact) return fail("Failed to load image: " + exact.message());
  // The pixels are decoded while the thumbnail is encoded, so a broken file
  // shows up here; the size is far inside WebP's bounds, so the encoder
  // itself does not fail.
  auto webp = detail::encode_webp_vips(exact->get(), layout_has_alpha(opened->layout), kThumbnailQuality);
  if (!webp) {
    // A failure at this point is reported as a loading error, so the encoder's own prefix is
    // removed first: "Failed to encode WebP: X" becomes "Failed to load image: X".
    std::string text = webp.message();
    const std::string prefix = "Failed to encode WebP: ";
    if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
    return fail("Failed to load image: " + text);
  }
  return Thumbnail{std::move(webp).value(), nw, nh};
}

// The stage in the error tells the caller how far the work got: header for an unrecognised format,
// decode for anything up to having the pixels in memory, encode for the WebP step.
Result<FittedWebp, FittedWebpError> encode_fitted_webp(ByteView bytes, std::uint32_t bound, int quality) {
  using Stage = FittedWebpError::Stage;
  if (!guess_image_format(bytes)) return FittedWebpError{Stage::header, std::string(kUnknownFormatText)};
  auto budgeted = detail::open_within_budget(bytes, bound);
  if (!budgeted) return FittedWebpError{Stage::decode, describe_image_load_error(budgeted.error())};
  detail::BudgetedImage& opened = budgeted.value();
  VipsImage* src = opened.image.get();
  // Fitting commutes with quarter turns, so the size is worked out on the
  // stored picture and the turn made on the small result.
  std::uint32_t nw = opened.target_width, nh = opened.target_height;
  auto sw = static_cast<std::uint32_t>(vips_image_get_width(src));
  auto sh = static_cast<std::uint32_t>(vips_image_get_height(src));
  VipsRef fitted;
  // Here the comparison is with the size as opened: when the reduced decode already lands on the
  // target, no resampling is needed.
  if (nw == sw && nh == sh) {
    // VipsRef takes over a reference without adding one, and `opened.image` still owns the
    // existing one. The extra g_object_ref balances the second release.
    fitted = VipsRef(src);
    g_object_ref(src);
  } else {
    VipsRef resized;
    if (vips_resize(src, resized.out(), static_cast<double>(nw) / sw, "vscale", static_cast<double>(nh) / sh,
                    "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) != 0)
      return FittedWebpError{Stage::decode, "Failed to load image: " + take_vips_error()};
    auto exact = exact_size(std::move(resized), nw, nh);
    if (!exact) return FittedWebpError{Stage::decode, "Failed to load image: " + exact.message()};
    fitted = std::move(exact).value();
  }
  // The decode happens here; a turn needs the pixels in memory.
  VipsRef pixels(vips_image_copy_memory(fitted.get()));
  // Computing the pixels before the encoder runs is what lets a broken file be reported under the
  // decode stage and not the encode stage.
  if (!pixels) return FittedWebpError{Stage::decode, "Failed to load image: " + take_vips_error()};
  VipsRef oriented;
  int orientation = 1;
  // The type is 0 when the field is absent, which skips the read and leaves the orientation at 1,
  // upright.
  if (vips_image_get_typeof(pixels.get(), VIPS_META_ORIENTATION) &&
      vips_image_get_int(pixels.get(), VIPS_META_ORIENTATION, &orientation) != 0)
    orientation = 1;
  // EXIF values 2 to 8 are the mirrored and turned cases; 1 and out-of-range values leave the
  // picture as stored.
  if (orientation >= 2 && orientation <= 8) {
    if (vips_autorot(pixels.get(), oriented.out(), nullptr) != 0) {
      // A failed turn is not fatal: the picture is encoded as stored. The error text is cleared so
      // that it does not show up in the message of a later failure.
      vips_error_clear();
      oriented = std::move(pixels);
    }
  } else {
    oriented = std::move(pixels);
  }
  auto webp = detail::encode_webp_vips(oriented.get(), layout_has_alpha(opened.layout), quality);
  if (!webp) {
    std::string text = webp.message();
    const std::string prefix = "Failed to encode WebP: ";
    if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
    return FittedWebpError{Stage::encode, std::move(text)};
  }
  // The size is read after the turn, because a quarter turn swaps the sides: with orientation 6, a
  // fitted 200×150 picture is returned as 150×200.
  return FittedWebp{std::move(webp).value(), static_cast<std::uint32_t>(vips_image_get_width(oriented.get())),
                    static_cast<std::uint32_t>(vips_image_get_height(oriented.get()))};
}

}  // namespace quenza::images
