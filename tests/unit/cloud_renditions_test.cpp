// The pictures the cloud image commands make (publication renditions), the
// storage paths they take, and the redaction of signed URLs in what they log.
#include <gtest/gtest.h>

#include <vips/vips.h>

#include "cloud/client/http_client.h"
#include "cloud/publication_renditions/publication_renditions.h"
#include "cloud/thumbnail_backfill/image_sources.h"
#include "images_fixtures.h"

namespace quenza::cloud {
namespace {

using quenza::images::Bytes;
using quenza::images::testing::gradient;
using quenza::images::testing::jpeg_of;
using quenza::images::testing::png_of;
using renditions::generate_publication_rendition;
using renditions::kLarge;
using renditions::kMedium;

// A failed header read is recorded as a non-fatal failure and comes back as 0 by 0, so the
// caller's size comparison also fails and an empty result is not dereferenced.
std::pair<std::uint32_t, std::uint32_t> size_of(const Bytes& webp) {
  auto dims = quenza::images::read_image_dimensions(webp);
  EXPECT_TRUE(dims);
  return dims ? dims.value() : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

// A JPEG whose EXIF orientation says "turn a quarter to the right to view".
Bytes jpeg_turned(std::uint32_t w, std::uint32_t h) {
  // Here w and h are the stored size. The picture is seen with the sides swapped, so 1000 by 3000
  // stored is viewed as 3000 by 1000.
  auto image = gradient(w, h);
  // libvips does not copy this memory, so the gradient must stay alive until the JPEG has been
  // encoded below. Three one-byte bands make the expected length w * h * 3.
  VipsImage* in = vips_image_new_from_memory(image.pixels().data(), image.byte_size(), static_cast<int>(w),
                                             static_cast<int>(h), 3, VIPS_FORMAT_UCHAR);
  VipsImage* tagged = nullptr;
  // The tag goes on a copy because libvips images may be shared, and metadata should be set only
  // on an image the caller has to itself.
  EXPECT_EQ(vips_copy(in, &tagged, nullptr), 0);
  vips_image_set_int(tagged, VIPS_META_ORIENTATION, 6);
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(vips_image_write_to_buffer(tagged, ".jpg", &data, &size, nullptr), 0);
  g_object_unref(tagged);
  g_object_unref(in);
  // The encoded buffer belongs to the caller and comes from GLib, so its bytes are copied out
  // before g_free releases it.
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return out;
}

TEST(PublicationRenditions, BothSizesFitTheirBoundAsThePictureIsSeen) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::pair<std::uint32_t, std::uint32_t> medium, large;
  };
  // The longer side is brought down to the bound and the other follows, rounded to the nearest
  // pixel: 1000 * 1024 / 3000 is 341.3, giving 341, and 1000 * 2048 / 3000 is 682.7, giving 683. A
  // 900 by 700 picture lies within both bounds and is not enlarged. The turned JPEG must come out
  // wide like the PNG, which shows that the orientation is applied before the bound.
  const Case cases[] = {
      {"wide PNG", png_of(3000, 1000), {1024, 341}, {2048, 683}},
      {"small enough already", png_of(900, 700), {900, 700}, {900, 700}},
      {"tall JPEG", jpeg_of(1200, 2400), {512, 1024}, {1024, 2048}},
      {"stored upright, seen turned", jpeg_turned(1000, 3000), {1024, 341}, {2048, 683}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = generate_publication_rendition(c.bytes, kMedium);
    ASSERT_TRUE(m) << m.message();
    auto l = generate_publication_rendition(c.bytes, kLarge);
    ASSERT_TRUE(l) << l.message();
    EXPECT_EQ(size_of(m->webp), c.medium);
    EXPECT_EQ(size_of(l->webp), c.large);
    EXPECT_EQ(quenza::images::guess_image_format(m->webp), quenza::images::ImageFormat::WebP);
    EXPECT_LE(m->webp.size(), kMedium.byte_cap);
    EXPECT_LE(l->webp.size(), kLarge.byte_cap);
  }
}

TEST(PublicationRenditions, TheByteCapIsInclusiveAndItsRefusalNamesTheSize) {
  Bytes source = png_of(800, 600);
  // A cap of 1 GiB does not bind here, so this first run reveals the natural size n. The next two
  // runs use the same source with caps of n and n - 1, which relies on the encoder giving the same
  // length each time.
  auto free_size = generate_publication_rendition(source, {"m", 1024, 1u << 30});
  ASSERT_TRUE(free_size);
  std::size_t n = free_size->webp.size();
  EXPECT_TRUE(generate_publication_rendition(source, {"m", 1024, n}));
  auto over = generate_publication_rendition(source, {"m", 1024, n - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.message(), "the m rendition encoded to " + std::to_string(n) + " bytes, over the " +
                                std::to_string(n - 1) + " byte cap for that size");
}

TEST(PublicationRenditions, UnreadablePicturesAreRefusedWithTheirReason) {
  Bytes text = {'h', 'e', 'l', 'l', 'o'};
  auto unknown = generate_publication_rendition(text, kMedium);
  ASSERT_FALSE(unknown);
  // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
  // rest of the reason free.
  EXPECT_EQ(unknown.message().rfind("Failed to read image header: ", 0), 0u) << unknown.message();
  Bytes cut = png_of(300, 300);
  // Half a PNG still has its header at the front, so reading the dimensions succeeds and the
  // failure comes later, when the pixels are decoded. That is why the prefix differs from the one
  // above.
  cut.resize(cut.size() / 2);
  auto broken = generate_publication_rendition(cut, kMedium);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.message().rfind("Failed to load image: ", 0), 0u) << broken.message();
}

TEST(CloudImagePaths, OnlyRasterObjectPathsAreWorkedOn) {
  struct Case {
    const char* path;
    bool raster;
  };
  // The extension is judged without regard to case. A leading slash, a lone file name, a
  // backslash, a drive prefix and ".." as a whole segment are refused, while "..pic.png" passes
  // because the dots are only part of a name.
  const Case cases[] = {
      {"user/board/pic.png", true},   {"user/board/pic.JPG", true},   {"user/board/pic.svg", false},
      {"user/board/pic.SvG", false},  {"/user/board/pic.png", false}, {"pic.png", false},
      {"user/../board/pic.png", false}, {"user/board/..", false},     {"user/board\\pic.png", false},
      {"c:/board/pic.png", false},    {"", false},                    {"user/board/..pic.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(backfill::is_raster_storage_path(c.path), c.raster) << c.path;
}

TEST(SignedUrlRedaction, NoQueryOrSignatureSurvivesInFreeText) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A query is replaced from after the '?' up to the white space or quote that ends the address,
  // taking any fragment with it. Signature and credential values are also replaced outside an
  // address, up to the next tag. Text without these must come back unchanged, including the case
  // of an upper-case address.
  const Case cases[] = {
      {"GET https://s3.wasabisys.com/b/k.png?X-Amz-Signature=abc&X-Amz-Date=1 failed",
       "GET https://s3.wasabisys.com/b/k.png?[redacted] failed"},
      {R"({"url":"http://127.0.0.1:5/storage-s3/b/k?sig=1#frag"})", R"({"url":"http://127.0.0.1:5/storage-s3/b/k?[redacted]"})"},
      {"<Error><SignatureProvided>deadbeef</SignatureProvided><StringToSign>X-Amz-Credential=AKIA/2026</StringToSign></Error>",
       "<Error><SignatureProvided>[redacted]</SignatureProvided><StringToSign>X-Amz-Credential=[redacted]</StringToSign></Error>"},
      {"plain words, no address", "plain words, no address"},
      {"HTTPS://HOST/PATH", "HTTPS://HOST/PATH"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_urls_in(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quenza::cloud
