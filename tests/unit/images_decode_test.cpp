/*
 * Checks how encoded pictures become pixels, thumbnails and encoded files again. Decoding is
 * tested for its refusals (unknown, unsupported, too large, truncated) and for the size and pixel
 * layout it yields. Reduction and encoding are then tested by decoding their output once more, so
 * those tests rely on decode_image being right. The pictures are made by fixture helpers such as
 * png_of, gradient and forged_png_header.
 */
#include <gtest/gtest.h>

#include "images/images.h"
#include "images_fixtures.h"

namespace quenza::images {
namespace {

using namespace testing;

// Measures a WebP by decoding it. A failure is recorded and gives 0 × 0, which matches no expected
// size.
std::pair<std::uint32_t, std::uint32_t> size_of_webp(const Bytes& webp) {
  auto decoded = decode_image(webp);
  EXPECT_TRUE(decoded.ok());
  if (!decoded) return {0, 0};
  return {decoded.value().width(), decoded.value().height()};
}

TEST(ImageDecode, UnknownContentIsRefusedWithTheUnsupportedFormatText) {
  for (std::string_view text : {std::string_view(""), std::string_view("hello, this is not a picture")}) {
    auto r = decode_image_text_error(as_bytes(text));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Failed to load image: The image format could not be determined");
  }
}

TEST(ImageDecode, KnownButUndecodableFormatsSayWhatTheyAre) {
  // "II*" and a null byte open a little-endian TIFF. The explicit length keeps that null, and the
  // signature is enough for the format to be named, though it cannot be decoded.
  std::string tiff = std::string("II*\0", 4) + std::string(64, '\0');
  auto r = decode_image_text_error(as_bytes(tiff));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Failed to load image: The image format Tiff is not supported");
}

TEST(ImageDecode, ForgedHeaderClaimingTwentyThousandSquaredIsTooLargeWithoutDecoding) {
  // The forged file has no pixel data: had the decoder tried to decode, the
  // answer would be a decoding error, not the size refusal.
  auto forged = forged_png_header(20000, 20000);
  // 20000 × 20000 × 4 is 1,600,000,000 bytes, about three times the 512 MiB limit of 536,870,912.
  auto r = decode_image(forged);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ImageLoadError::Kind::TooLarge);
  EXPECT_EQ(r.error().width, 20000u);
  EXPECT_EQ(r.error().height, 20000u);
  EXPECT_EQ(describe_image_load_error(r.error()),
            "This image is too large to open (20000\u00d720000 pixels). Try a smaller copy.");
}

TEST(ImageDecode, BudgetBoundaryIsTheExactPixelBufferSize) {
  // 16384 × 8192 × 4 bytes is exactly 512 MiB: it passes the size check and
  // then fails to decode (no pixel data). One more row is refused.
  auto at_limit = decode_image(forged_png_header(16384, 8192));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().kind, ImageLoadError::Kind::Other);
  // The added row takes 16384 × 4 = 65,536 bytes more than the limit.
  auto over = decode_image(forged_png_header(16384, 8193));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ImageLoadError::Kind::TooLarge);
}

TEST(ImageDecode, ForgedBmpHeaderIsTooLargeBeforeTheDecoderSeesIt) {
  auto r = decode_image(bmp_of(30000, -30000, false));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ImageLoadError::Kind::TooLarge);
  EXPECT_EQ(r.error().width, 30000u);
  // A negative height in a BMP marks rows stored from top to bottom. The error must give its
  // absolute value, not -30000 or a wrapped unsigned number.
  EXPECT_EQ(r.error().height, 30000u);
}

TEST(ImageDecode, EachFormatDecodesIntoTheLayoutOfItsFile) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t w, h;
    PixelLayout layout;
  };
  std::vector<Case> cases;
  cases.push_back({"png rgb", png_of(5, 3), 5, 3, PixelLayout::Rgb8});
  cases.push_back({"png grey+alpha", png_of(4, 4, PixelLayout::La8), 4, 4, PixelLayout::La8});
  cases.push_back({"png 16-bit", png_of(6, 2, PixelLayout::Rgb16), 6, 2, PixelLayout::Rgb16});
  cases.push_back({"png rgba", png_of(3, 3, PixelLayout::Rgba8), 3, 3, PixelLayout::Rgba8});
  cases.push_back({"jpeg", jpeg_of(16, 8), 16, 8, PixelLayout::Rgb8});
  cases.push_back({"webp", webp_of(10, 12), 10, 12, PixelLayout::Rgb8});
  cases.push_back({"bmp", bmp_of(3, 2), 3, 2, PixelLayout::Rgb8});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto r = decode_image(c.bytes);
    ASSERT_TRUE(r.ok()) << describe_image_load_error(r.error());
    EXPECT_EQ(r.value().width(), c.w);
    EXPECT_EQ(r.value().height(), c.h);
    EXPECT_EQ(layout_name(r.value().layout()), layout_name(c.layout));
  }
  // The GIF stands apart from the table because its layout is not checked.
  auto gif = decode_image(gif_of(7, 5));
  ASSERT_TRUE(gif.ok()) << describe_image_load_error(gif.error());
  EXPECT_EQ(gif.value().width(), 7u);
}

// JPEG decoders commonly fill the missing part with grey and merely warn, so a file cut in half
// has to be turned into an error on purpose.
TEST(ImageDecode, TruncatedFileIsAnErrorNotAGreyPicture) {
  auto jpeg = jpeg_of(256, 256);
  jpeg.resize(jpeg.size() / 2);
  auto r = decode_image_text_error(jpeg);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to load image: ", 0), 0u) << r.message();
}

// The longer side is scaled to the bound and the other one follows, rounded: 385 × 10 gives 10 ×
// 384 / 385 = 9.97, so 10. For 4000 × 1 the short side would be 0.096 and is raised to 1, since a
// picture cannot have a side of 0.
TEST(ImageFit, FitsIntoTheSquareKeepingAtLeastOnePixel) {
  struct Case {
    std::uint32_t w, h, bound, ew, eh;
  } cases[] = {
      {385, 10, 384, 384, 10}, {4000, 1, 384, 384, 1},   {3000, 2000, 384, 384, 256},
      {1, 4000, 384, 1, 384},  {3000, 1500, 2048, 2048, 1024}, {5000, 5000, 2048, 2048, 2048},
  };
  for (auto& c : cases) {
    auto [w, h] = fit_dimensions(c.w, c.h, c.bound);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

// The second member of the pair tells whether the picture was reduced. A side of exactly 2048
// still fits, so that picture keeps its size and its alpha layout.
TEST(ImageDecode, FittedDecodeReducesLargePicturesOnly) {
  auto big = decode_image_fitted(png_of(3000, 1500), 2048);
  ASSERT_TRUE(big.ok());
  EXPECT_TRUE(big.value().second);
  EXPECT_EQ(big.value().first.width(), 2048u);
  EXPECT_EQ(big.value().first.height(), 1024u);
  auto small = decode_image_fitted(png_of(2048, 30, PixelLayout::Rgba8), 2048);
  ASSERT_TRUE(small.ok());
  EXPECT_FALSE(small.value().second);
  EXPECT_EQ(layout_name(small.value().first.layout()), "Rgba8");
  auto forged = decode_image_fitted(forged_png_header(20000, 20000), 2048);
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error().kind, ImageLoadError::Kind::TooLarge);
}

TEST(ImageThumbnail, SizeTable) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {{384, 200, 384, 200}, {385, 10, 384, 10}, {4000, 1, 384, 1}, {3000, 2000, 384, 256}, {20, 30, 20, 30}};
  // A picture within 384 pixels keeps its size and is not enlarged: 20 × 30 stays 20 × 30.
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto thumb = generate_thumbnail(gradient(c.w, c.h));
    ASSERT_TRUE(thumb.ok()) << thumb.message();
    EXPECT_EQ(size_of_webp(*thumb), std::make_pair(c.tw, c.th));

    // The road from encoded bytes (reduced-scale JPEG decoding) agrees.
    auto from_jpeg = thumbnail_from_encoded(jpeg_of(c.w, c.h));
    ASSERT_TRUE(from_jpeg.ok()) << from_jpeg.message();
    EXPECT_EQ(size_of_webp(from_jpeg->webp), std::make_pair(c.tw, c.th));
    EXPECT_EQ(from_jpeg->width, c.tw);
    EXPECT_EQ(from_jpeg->height, c.th);
  }
}

TEST(ImageThumbnail, FromEncodedKeepsTheDecodeLimitsAndTexts) {
  auto forged = thumbnail_from_encoded(forged_png_header(20000, 20000));
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.message(), "This image is too large to open (20000\u00d720000 pixels). Try a smaller copy.");
  auto junk = thumbnail_from_encoded(as_bytes("not an image"));
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.message(), "Failed to load image: The image format could not be determined");
  auto jpeg = jpeg_of(1200, 800);
  jpeg.resize(jpeg.size() / 3);
  auto truncated = thumbnail_from_encoded(jpeg);
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.message().rfind("Failed to load image: ", 0), 0u) << truncated.message();
}

// A lossy WebP holds 8-bit colour with or without alpha. Grey and deeper samples therefore come
// back as Rgb8 or Rgba8, and what must survive is whether there is an alpha channel.
TEST(ImageEncode, WebpFollowsAlphaOfTheLayout) {
  struct Case {
    PixelLayout in;
    PixelLayout out;
  } cases[] = {{PixelLayout::La8, PixelLayout::Rgba8},
               {PixelLayout::Rgb16, PixelLayout::Rgb8},
               {PixelLayout::L8, PixelLayout::Rgb8},
               {PixelLayout::Rgba16, PixelLayout::Rgba8},
               {PixelLayout::Rgb32F, PixelLayout::Rgb8}};
  for (auto& c : cases) {
    SCOPED_TRACE(layout_name(c.in));
    auto webp = encode_webp(gradient(40, 30, c.in), 85);
    ASSERT_TRUE(webp.ok()) << webp.message();
    auto back = decode_image(*webp);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(layout_name(back.value().layout()), layout_name(c.out));
  }
}

TEST(ImageEncode, SixteenBitSamplesAreScaledNotCut) {
  std::vector<std::uint8_t> px(6);
  // The middle value is 128 × 257, and 65535 is 255 × 257, so scaling to 8 bits gives 128 and 255.
  // Clamping at 255 would make the middle pixel as bright as the white one.
  std::uint16_t white = 65535, mid = 32896, black = 0;
  std::memcpy(&px[0], &white, 2);
  std::memcpy(&px[2], &mid, 2);
  std::memcpy(&px[4], &black, 2);
  auto png = encode_png(DecodedImage::from_pixels(3, 1, PixelLayout::L16, px));
  ASSERT_TRUE(png.ok());
  auto back = decode_image(*png);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(layout_name(back.value().layout()), "L16");
  auto webp = encode_webp(back.value(), 100);
  ASSERT_TRUE(webp.ok());
  auto eight = decode_image(*webp);
  ASSERT_TRUE(eight.ok());
  // The decoded WebP has three samples per pixel, so 0, 3 and 6 are the first samples of the three
  // pixels. The tolerances allow for lossy coding.
  auto p = eight.value().pixels();
  EXPECT_NEAR(p[0], 255, 2);
  EXPECT_NEAR(p[3], 128, 3);
  EXPECT_NEAR(p[6], 0, 2);
}

TEST(ImageEncode, PngKeepsEveryPixelOfEveryIntegerLayoutAcrossStrips) {
  // Sizes around the encoder's 64-row strips, one pixel, and a width whose
  // rows do not fill whole words.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 64}, {5, 65}, {257, 130}, {2048, 200}};
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8,
                             PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16}) {
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(layout_name(layout)) + " " + std::to_string(w) + "x" + std::to_string(h));
      DecodedImage original = gradient(w, h, layout);
      auto png = encode_png(original);
      ASSERT_TRUE(png.ok()) << png.message();
      auto back = decode_image(*png);
      ASSERT_TRUE(back.ok()) << describe_image_load_error(back.error());
      EXPECT_EQ(layout_name(back.value().layout()), layout_name(layout));
      // ASSERT, because std::equal below reads as many bytes from the second buffer as the first
      // one has.
      ASSERT_EQ(back.value().byte_size(), original.byte_size());
      EXPECT_TRUE(std::equal(original.pixels().begin(), original.pixels().end(), back.value().pixels().begin()));
    }
  }
}

// WebP allows at most 16383 pixels a side, so 20000 is refused by the encoder. The thumbnail of
// the same picture succeeds because it is reduced to 384 × 1 before encoding.
TEST(ImageEncode, TooWideForWebpNamesTheLibwebpCode) {
  auto wide = encode_webp(gradient(20000, 1), 85);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.message(), "Failed to encode WebP: VP8_ENC_ERROR_BAD_DIMENSION");
  auto thumb_of_wide = generate_thumbnail(gradient(20000, 1));
  EXPECT_TRUE(thumb_of_wide.ok());
}

}  // namespace
}  // namespace quenza::images
