/*
 * Runs save_image from request to stored files and checks the answer, its JSON and what lies on
 * disk afterwards. The save() helper blocks until the answer is ready, while a background
 * conversion may go on after it; tests that ask for one pass an EventLog sink and wait for its
 * event before they look at the converted file. Two tests first take the conversion permits, which
 * keeps the conversion queued until they release them. The last two tests check how requests are
 * read from raw headers and from JSON, and store nothing.
 */
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "images/images.h"
#include "images_fixtures.h"
#include "runtime/runtime.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Records events and lets a test wait for one.
struct EventLog {
  // Guards events, because the sink may be called from a different thread than the one that waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> events;

  // The sink holds a plain pointer to this log, so the log must outlive any conversion that can
  // still report. The name arrives as a view and is copied before it is stored.
  EventSink sink() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(std::string(name), std::move(payload));
      changed.notify_all();
    };
  }
  // The predicate is checked before sleeping, so an event that came early still counts. Gives
  // false if fewer than n events arrive within 30 seconds, which turns a lost event into a failed
  // test instead of a hang.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= n; });
  }
};

struct Saved {
  Result<SaveImageResult> result;
  // Empty when the save failed.
  std::string json;
};

Saved save(const fs::path& dir, std::string id, Bytes data, std::optional<std::string> format = std::nullopt,
           std::optional<bool> background = std::nullopt, EventSink events = {}) {
  SaveImageRequest request{std::move(id), std::move(data), std::move(format), background};
  // The directory is handed over as a callback that owns a copy of the path, so it does not depend
  // on the caller's reference.
  auto result = runtime::block_on(save_image(
      std::move(request), [dir]() -> Result<fs::path> { return dir; }, std::move(events)));
  // The JSON has to be built before the result is moved into the returned pair.
  std::string json = result.ok() ? save_image_result_json(*result) : std::string();
  return {std::move(result), std::move(json)};
}

std::pair<std::uint32_t, std::uint32_t> size_of(const fs::path& file) {
  auto d = decode_image(read_file(file));
  // An undecodable file gives 0 by 0, so the caller's size comparison fails with a readable
  // message.
  if (!d) return {0, 0};
  return {d.value().width(), d.value().height()};
}

TEST(SaveImage, LargePngIsReducedAndStoredAsFreshPng) {
  TempDir dir;
  auto s = save(dir.path(), "big", png_of(3000, 1500), "original");
  ASSERT_TRUE(s.result.ok()) << s.result.message();
  // The longer side is limited to 2048 and the ratio is kept: 3000x1500 becomes 2048 by
  // 1500*2048/3000 = 1024. The thumbnail follows the same rule with 384, giving 384x192.
  EXPECT_EQ(s.json, R"({"id":"big","path":"big.png","width":2048,"height":1024,"thumbnail_path":"big_thumb.webp"})");
  EXPECT_EQ(size_of(dir.path() / "big.png"), std::make_pair(2048u, 1024u));
  EXPECT_EQ(size_of(dir.path() / "big_thumb.webp"), std::make_pair(384u, 192u));
}

// Only the exact lower-case "webp" asks for a conversion; "WEBP" or no format keeps the upload
// byte for byte, even with the background flag set. With the flag absent or false, the WebP file
// is already in place when the answer comes. At 1000x800 the picture is under the size limit, so
// no reduction hides the effect of the format.
TEST(SaveImage, OutputChoiceTable) {
  TempDir dir;
  Bytes jpeg = jpeg_of(1000, 800);
  struct Case {
    const char* id;
    std::optional<std::string> format;
    std::optional<bool> background;
    const char* path;
    bool unchanged;
  } cases[] = {
      {"orig", "original", std::nullopt, "orig.jpg", true},
      {"none", std::nullopt, true, "none.jpg", true},
      {"upper", "WEBP", true, "upper.jpg", true},
      {"webp", "webp", std::nullopt, "webp.webp", false},
      {"webpfalse", "webp", false, "webpfalse.webp", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto s = save(dir.path(), c.id, jpeg, c.format, c.background);
    ASSERT_TRUE(s.result.ok()) << s.result.message();
    EXPECT_EQ(s.result->path, c.path);
    EXPECT_EQ(s.result->width, 1000u);
    EXPECT_EQ(s.result->height, 800u);
    // The key is left out altogether when nothing is pending, not written as false.
    EXPECT_EQ(s.json.find("pending_optimization"), std::string::npos);
    auto stored = read_file(dir.path() / c.path);
    // A kept upload must equal the input in every byte, so a JPEG that was decoded and encoded
    // again would fail here.
    EXPECT_EQ(stored == jpeg, c.unchanged);
    EXPECT_EQ(guess_image_format(stored), c.unchanged ? ImageFormat::Jpeg : ImageFormat::WebP);
    EXPECT_TRUE(fs::exists(dir.path() / (std::string(c.id) + "_thumb.webp")));
  }
}

TEST(SaveImage, GifAndBmpAreStoredUnderTheirOwnExtension) {
  TempDir dir;
  // Both pictures are small enough to be kept as they are; one asks for "original" and the other
  // names no format.
  Bytes gif = gif_of(30, 20), bmp = bmp_of(6, 4);
  auto g = save(dir.path(), "g", gif, "original");
  ASSERT_TRUE(g.result.ok()) << g.result.message();
  EXPECT_EQ(g.result->path, "g.gif");
  EXPECT_EQ(read_file(dir.path() / "g.gif"), gif);
  auto b = save(dir.path(), "b", bmp);
  ASSERT_TRUE(b.result.ok()) << b.result.message();
  EXPECT_EQ(b.result->path, "b.bmp");
  EXPECT_EQ(load_image_file(dir.path(), "b.bmp").value(), bmp);
}

TEST(SaveImage, BackgroundConversionIsInFlightBeforeTheAnswerAndAnnouncedAfter) {
  TempDir dir;
  EventLog log;
  Bytes jpeg = jpeg_of(1000, 800);
  // Holding every permit keeps the conversion queued, so the in-flight state
  // at the answer is certain, not a race.
  std::size_t all = conversion_permits().available();
  // Takes all free permits in one step; the conversion cannot start until held gives them back.
  auto held = conversion_permits().try_acquire(all);
  ASSERT_TRUE(held.has_value());

  auto s = save(dir.path(), "bg", jpeg, "webp", true, log.sink());
  ASSERT_TRUE(s.result.ok()) << s.result.message();
  // The answer names the stored JPEG, not the WebP file to come, since only the JPEG exists at
  // this point.
  EXPECT_EQ(s.json, R"({"id":"bg","path":"bg.jpg","width":1000,"height":800,"thumbnail_path":"bg_thumb.webp","pending_optimization":true})");
  // Conversions in flight are looked up by stored file name, extension included, not by image id.
  EXPECT_TRUE(is_conversion_in_flight("bg.jpg"));
  EXPECT_EQ(read_file(dir.path() / "bg.jpg"), jpeg);

  held->release();
  // No polling follows this wait, so the conversion must have written the WebP file, removed the
  // JPEG and cleared its in-flight mark before it sends the event. Sending it earlier would make
  // the checks below fail at random.
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.events[0].first, "image-optimized");
  EXPECT_EQ(log.events[0].second, R"({"image_id":"bg","original_path":"bg.jpg","optimized_path":"bg.webp"})");
  EXPECT_FALSE(is_conversion_in_flight("bg.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() / "bg.jpg"));
  EXPECT_EQ(guess_image_format(read_file(dir.path() / "bg.webp")), ImageFormat::WebP);
  EXPECT_TRUE(fs::exists(dir.path() / "bg_thumb.webp"));
}

// A 5000x5000 JPEG is over the 2048 limit and cannot be kept as uploaded, so a PNG stands in until
// the WebP file replaces it. No permits are held here, so the PNG may be gone as soon as save()
// returns; only its name in the answer is checked.
TEST(SaveImage, HugePictureWithBackgroundIsStoredAsPngThenConverted) {
  TempDir dir;
  EventLog log;
  auto s = save(dir.path(), "huge", jpeg_of(5000, 5000), "webp", true, log.sink());
  ASSERT_TRUE(s.result.ok()) << s.result.message();
  EXPECT_EQ(s.result->path, "huge.png");
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_FALSE(fs::exists(dir.path() / "huge.png"));
  EXPECT_EQ(size_of(dir.path() / "huge.webp"), std::make_pair(2048u, 2048u));
}

TEST(SaveImage, WebpUploadIsReplacedAtomicallyByItsConversion) {
  // The conversion of a WebP upload overwrites the only copy; it must go
  // through a new file and a rename, never by truncating the original.
  TempDir dir;
  EventLog log;
  Bytes webp = webp_of(300, 200);
  std::size_t all = conversion_permits().available();
  // Without the held permits the conversion could finish before the first stat, and both stats
  // would then see the same new file.
  auto held = conversion_permits().try_acquire(all);
  auto s = save(dir.path(), "w", webp, "webp", true, log.sink());
  ASSERT_TRUE(s.result.ok()) << s.result.message();
  EXPECT_EQ(s.result->path, "w.webp");
  struct stat before {};
  ASSERT_EQ(::stat((dir.path() / "w.webp").c_str(), &before), 0);
  held->release();
  ASSERT_TRUE(log.wait_for(1));
  // Both paths are equal because the converted file takes over the upload's own name.
  EXPECT_EQ(log.events[0].second, R"({"image_id":"w","original_path":"w.webp","optimized_path":"w.webp"})");
  struct stat after {};
  ASSERT_EQ(::stat((dir.path() / "w.webp").c_str(), &after), 0);
  // Writing into the existing file would keep its inode number. A new file renamed over it has
  // another one, as both exist side by side until the rename.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(size_of(dir.path() / "w.webp"), std::make_pair(300u, 200u));
  // The temporary file must be gone under its own name once the rename is done.
  for (auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

// The request for a background WebP has no effect on an SVG: the JSON shows neither a thumbnail
// nor a pending conversion. The size uses the leading number and ignores the unit, so "100px" is
// 100 and "50%" is 50.
TEST(SaveImage, SvgIsSanitisedAndHasNoThumbnail) {
  TempDir dir;
  std::string svg = "<svg width=\"100px\" height=\"50%\"><script>x()</script><rect onclick=\"y()\"/></svg>";
  auto s = save(dir.path(), "vec", Bytes(svg.begin(), svg.end()), "webp", true);
  ASSERT_TRUE(s.result.ok()) << s.result.message();
  EXPECT_EQ(s.json, R"({"id":"vec","path":"vec.svg","width":100,"height":50})");
  auto stored = read_file(dir.path() / "vec.svg");
  EXPECT_EQ(std::string(stored.begin(), stored.end()), "<svg width=\"100px\" height=\"50%\"><rect/></svg>");
}

TEST(SaveImage, FailuresTable) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string id;
    Bytes data;
    // Only the start is compared, because the XML error goes on with the parser's own detail.
    std::string message_start;
  } cases[] = {
      {"bad id", "../x", png_of(4, 4), "Invalid image ID format"},
      {"not an image", "t", Bytes{'h', 'e', 'l', 'l', 'o'}, "Failed to detect image format: The image format could not be determined"},
      {"forged header", "f", forged_png_header(20000, 20000), "This image is too large to open (20000\u00d720000 pixels). Try a smaller copy."},
      {"broken svg", "s", Bytes{'<', 's', 'v', 'g', '>', '<', 'g', '>', '<', '/', 's', 'v', 'g', '>'}, "XML parse error: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = save(dir.path(), c.id, c.data);
    ASSERT_FALSE(s.result.ok());
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(s.result.message().rfind(c.message_start, 0), 0u) << s.result.message();
  }
  // Checked once after all cases: a refused upload must leave no picture, thumbnail or temporary
  // file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SaveImage, ThumbnailWriteFailureLeavesThePicture) {
  TempDir dir;
  // A directory under the thumbnail's name makes that write fail whatever rights the test runs
  // with.
  fs::create_directory(dir.path() / "p_thumb.webp");
  auto s = save(dir.path(), "p", png_of(50, 40));
  ASSERT_FALSE(s.result.ok());
  EXPECT_EQ(s.result.message().rfind("Failed to write thumbnail file: ", 0), 0u) << s.result.message();
  // The picture is written before the thumbnail and is not removed when the thumbnail fails.
  EXPECT_TRUE(fs::exists(dir.path() / "p.png"));
}

TEST(SaveImage, NeverWritesThroughALink) {
  TempDir dir;
  fs::create_directory(dir.path() / "images");
  // The link's target does not exist, so a write that followed the link would create outside.png
  // and be noticed.
  fs::create_symlink(dir.path() / "outside.png", dir.path() / "images" / "l.png");
  auto s = save(dir.path() / "images", "l", png_of(10, 10));
  EXPECT_FALSE(s.result.ok());
  EXPECT_FALSE(fs::exists(dir.path() / "outside.png"));
}

// A null pointer stands for an absent header.
TEST(SaveImageRequest, RawHeaders) {
  std::string id = "abc", format = "webp", yes = "true", capital = "True", bad_id = "a\x01";
  auto r = read_raw_save_image_request(Bytes{1}, &id, &format, &yes);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->image_format, "webp");
  EXPECT_EQ(r->background_conversion, true);
  auto cap = read_raw_save_image_request(Bytes{1}, &id, &format, &capital);
  ASSERT_TRUE(cap.ok());
  // Only the exact text "true" switches the flag on. Other text gives false, while an absent
  // header stays nullopt.
  EXPECT_EQ(cap->background_conversion, false);
  auto absent = read_raw_save_image_request(Bytes{1}, &id, nullptr, nullptr);
  EXPECT_EQ(absent->background_conversion, std::nullopt);
  // An id with a control character gets the same message as no id at all.
  const std::string* missing_ids[] = {nullptr, &bad_id};
  for (const std::string* missing : missing_ids) {
    auto m = read_raw_save_image_request(Bytes{1}, missing, nullptr, nullptr);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.message(), "Missing or empty x-image-id header");
  }
  // The limit is 50*1024*1024 = 52,428,800 bytes and is itself allowed. One byte more is refused,
  // though the message still rounds to 50.00.
  auto big = read_raw_save_image_request(Bytes(52'428'801), &id, nullptr, nullptr);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.message(), "File size (50.00 MB) exceeds maximum allowed size (50 MB)");
  EXPECT_TRUE(read_raw_save_image_request(Bytes(52'428'800), &id, nullptr, nullptr).ok());
}

TEST(SaveImageRequest, JsonBody) {
  auto read = [](std::string_view json) { return read_json_save_image_request(boost::json::parse(json)); };
  // The last two cases are base64 errors: "QQ=" is not a multiple of four characters long, and in
  // "QR==" the R (character code 82, at offset 1) carries bits that the padding leaves no byte
  // for.
  struct Case {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {"[]", "save_image JSON body must be an object"},
      {R"({"imageId":""})", "Missing or empty imageId in save_image JSON body"},
      {R"({"imageId":"a"})", "Missing base64 `data` in save_image JSON body"},
      {R"({"imageId":"a","data":""})", "Decoded image data is empty"},
      {R"({"imageId":"a","data":"QQ="})", "Invalid base64 image data: Invalid input length"},
      {R"({"imageId":"a","data":"QR=="})", "Invalid base64 image data: Invalid last symbol 82, offset 1."},
  };
  for (auto& c : cases) {
    auto r = read(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.message(), c.message);
  }
  auto good = read(R"({"imageId":"a","data":"aGk=","imageFormat":"webp","backgroundConversion":true})");
  ASSERT_TRUE(good.ok()) << good.message();
  EXPECT_EQ(std::string(good->data.begin(), good->data.end()), "hi");
  EXPECT_EQ(good->background_conversion, true);

  // The estimate refuses an oversized text before decoding it.
  std::string over = R"({"imageId":"a","data":")" + std::string(69'905'068, 'A') + "\"}";
  // 69,905,068 characters make 17,476,267 groups of four, so 52,428,801 bytes, one over the limit.
  // The accepted text below has one group less and two padding signs, which gives 52,428,796
  // bytes.
  auto big = read(over);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.message(), "Encoded image data (50.00 MB once decoded) exceeds maximum allowed size (50 MB)");
  std::string under = R"({"imageId":"a","data":")" + std::string(69'905'062, 'A') + "==\"}";
  EXPECT_TRUE(read(under).ok());
}

}  // namespace
}  // namespace quenza::images
