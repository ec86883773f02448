// The sync's pictures against the local backend: a board's cloud pictures
// downloaded into the images folder, load_cloud_image, and a board's local
// pictures uploaded (or adopted from another board) before a push, with the
// store's faults from the backend's seam and the loopback fault proxy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <boost/json.hpp>
#include <zlib.h>

#include "app/register_handlers.h"
#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/storage_transfer.h"
#include "cloud/sync/commands/image_commands.h"
#include "cloud/sync/images/image_downloads.h"
#include "cloud/sync/images/image_uploads.h"
#include "dispatch_fakes.h"
#include "images_fixtures.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;
using cloud::testing::Account;
using cloud::testing::backend;
using images::testing::read_file;
using images::testing::write_file;

Account& user() {
  static Account a = backend().sign_up("pictures@example.com");
  return a;
}

std::string text_of(const images::Bytes& b) { return std::string(b.begin(), b.end()); }

// A board in the cloud to file pictures under.
void make_cloud_board(const std::string& id) {
  model::CloudBoard b;
  b.id = id;
  b.name = "Board " + id;
  b.userId = user().user_id;
  b.updatedAt = "2026-12-27T00:00:00+00:00";
  auto made = upload_board_via_rpc(user().access_token, backend().client(), b, {}, false);
  ASSERT_TRUE(made) << fmt_cloud_error(made.error());
}

std::string store_picture(const std::string& board, const images::Bytes& bytes, const std::string& name,
                          const std::string& type) {
  std::string data = text_of(bytes);
  auto path = upload_image_to_storage(backend().client(), user().access_token,
                                      ImageUpload{board, data, name, type, 40, 30});
  EXPECT_TRUE(path) << fmt_cloud_error(path.error());
  return path ? *path : std::string();
}

// A picture of noise, which PNG cannot shrink: big enough for a multipart
// upload.
images::Bytes noise_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  std::uint32_t s = 12345;
  for (auto& p : px) {
    s = s * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(s >> 24);
  }
  return images::encode_png(images::DecodedImage::from_pixels(w, h, images::PixelLayout::Rgb8, px)).value();
}

model::Element image(std::string id, std::string src, std::optional<std::string> thumb = std::nullopt) {
  model::ImageElement e;
  e.id = std::move(id);
  e.src = std::move(src);
  e.thumbnailSrc = std::move(thumb);
  return e;
}

const model::ImageElement& image_at(const model::BoardData& b, std::size_t i) {
  return *b.elements.at(i).get_if<model::ImageElement>();
}

std::string board_segment(const std::string& path) {
  auto first = path.find('/');
  return path.substr(first + 1, path.find('/', first + 1) - first - 1);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

boost::json::object fault(std::string path, std::string method, int status, std::string body, int times = 0) {
  boost::json::object o{{"path", path}, {"method", method}, {"action", "status"}, {"status", status}, {"body", body}};
  if (times > 0) o["times"] = times;
  return o;
}

class SyncImages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quenza-sync-images-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    images_ = dir_ / "images";
    fs::create_directories(images_);
  }
  void TearDown() override {
    backend().set_faults({});
    fs::remove_all(dir_);
  }
  BoardImageDownloads download(const model::BoardData& board, std::size_t at_once, CloudClient client) {
    return runtime::block_on(download_board_images(images_, std::move(client), user().access_token, board, at_once));
  }
  ImageUploadSummary upload(const std::string& folder, model::BoardData& board, std::size_t permits) {
    return runtime::block_on(
        upload_board_images(images_, backend().client(), user().access_token, folder, board, permits));
  }
  fs::path dir_;
  fs::path images_;
};

// --- Downloads

TEST_F(SyncImages, ABoardsPicturesArriveOnceAndArePresentFromThenOn) {
  make_cloud_board("dl-board");
  auto png = images::testing::png_of(40, 30), jpg = images::testing::jpeg_of(40, 30),
       webp = images::testing::webp_of(40, 30);
  std::string a = store_picture("dl-board", png, "a.png", "image/png");
  std::string b = store_picture("dl-board", jpg, "b.jpg", "image/jpeg");
  std::string c = store_picture("dl-board", webp, "c.webp", "image/webp");
  model::BoardData board;
  board.elements = {image("e1", a, b), image("e2", a), image("e3", "local.png"), image("e4", c, a)};

  auto first = download(board, 5, backend().client());
  ASSERT_EQ(first.pictures.size(), 3u);
  EXPECT_EQ(first.downloaded(), 3u);
  for (const auto& p : first.pictures) EXPECT_EQ(p.status, ImageDownloadStatus::downloaded) << p.error;
  EXPECT_EQ(read_file(images_ / first.pictures[0].file_name), png);
  EXPECT_EQ(read_file(images_ / first.pictures[1].file_name), jpg);
  EXPECT_EQ(read_file(images_ / first.pictures[2].file_name), webp);
  EXPECT_EQ(names_in(images_).size(), 3u);  // the pictures, and no temporary file

  // The next pull asks the store for nothing: every request would fail now.
  backend().set_faults(boost::json::array{fault("^/functions/v1/get-signed-url", "POST", 500, "")});
  auto again = download(board, 1, backend().client());
  EXPECT_EQ(again.downloaded(), 0u);
  EXPECT_EQ(again.failed(), 0u);
  for (const auto& p : again.pictures) EXPECT_EQ(p.status, ImageDownloadStatus::already_present);
}

TEST_F(SyncImages, APictureOfTheBoardFailingIsReportedAndTheOthersArrive) {
  make_cloud_board("dl-some-fail");
  std::string a = store_picture("dl-some-fail", images::testing::png_of(40, 30), "a.png", "image/png");
  std::string b = store_picture("dl-some-fail", images::testing::png_of(41, 30), "b.png", "image/png");
  model::BoardData board;
  board.elements = {image("e1", a), image("e2", b), image("e3", "u/dl-some-fail/never-stored.png")};
  backend().set_faults(boost::json::array{fault("^/functions/v1/get-signed-url", "POST", 500, "", 1)});
  auto got = download(board, 1, backend().client());
  ASSERT_EQ(got.pictures.size(), 3u);
  EXPECT_EQ(got.pictures[0].status, ImageDownloadStatus::failed);
  EXPECT_NE(got.pictures[0].error.find("Server error (HTTP 500)"), std::string::npos) << got.pictures[0].error;
  EXPECT_EQ(got.pictures[1].status, ImageDownloadStatus::downloaded);
  EXPECT_EQ(got.pictures[2].status, ImageDownloadStatus::failed);
  EXPECT_EQ(got.failed(), 2u);
  EXPECT_EQ(names_in(images_), (std::vector<std::string>{got.pictures[1].file_name}));
  // Item errors of the board; the run still counts as a success.
  SyncResult result = new_sync_result();
  push_image_download_errors(result, "dl-some-fail", got);
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.errors[0].itemId, "dl-some-fail");
  EXPECT_EQ(result.errors[0].severity, "item");
  EXPECT_NE(result.errors[0].message.find(a), std::string::npos) << result.errors[0].message;
  EXPECT_NE(result.errors[0].message.find("Server error (HTTP 500)"), std::string::npos);

  // The next pull finishes the job.
  backend().set_faults({});
  auto next = download(board, 1, backend().client());
  EXPECT_EQ(next.pictures[0].status, ImageDownloadStatus::downloaded);
  EXPECT_EQ(next.pictures[1].status, ImageDownloadStatus::already_present);
}

// Two cloud pictures whose names differ only in the extension, fetched at
// the same time: each lands whole under its own name.
TEST_F(SyncImages, SameStemPicturesDownloadedAtOnceKeepTheirOwnBytes) {
  make_cloud_board("dl-stem");
  auto png = noise_png(300, 300), jpg = images::testing::jpeg_of(300, 300);
  std::string a = store_picture("dl-stem", png, "a.png", "image/png");
  std::string b = store_picture("dl-stem", jpg, "b.jpg", "image/jpeg");
  auto signed_url = [&](const std::string& path) {
    HttpRequest r = function_request(backend().client(), "POST", "get-signed-url", user().access_token);
    set_json_body(r, boost::json::serialize(boost::json::object{{"path", path}, {"expires_in", 3600}}));
    auto sent = backend().client().http.send(r);
    EXPECT_TRUE(sent && sent->response.status == 200);
    return sent->response.body;
  };
  std::string url_a = signed_url(a), url_b = signed_url(b);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::path folder = images_ / std::to_string(round);
    fs::create_directories(folder);
    // The two paths are answered with the two objects, in whichever order
    // the requests come.
    backend().set_faults(boost::json::array{fault("^/functions/v1/get-signed-url", "POST", 200, url_a, 1),
                                            fault("^/functions/v1/get-signed-url", "POST", 200, url_b, 1)});
    std::vector<std::string> paths = {"u/one/x.png", "u/two/x.jpg"};
    auto got = runtime::block_on(
        download_cloud_images(folder, backend().client(), user().access_token, paths, 2));
    backend().set_faults({});
    ASSERT_EQ(got.downloaded(), 2u) << got.pictures[0].error << got.pictures[1].error;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"x.jpg", "x.png"}));
    std::set<images::Bytes> contents = {read_file(folder / "x.png"), read_file(folder / "x.jpg")};
    EXPECT_EQ(contents, (std::set<images::Bytes>{png, jpg}));
  }
}

TEST_F(SyncImages, AFileAlreadyThereUnderTheNameIsNeverReplaced) {
  make_cloud_board("dl-keep");
  std::string a = store_picture("dl-keep", images::testing::png_of(40, 30), "a.png", "image/png");
  std::string name = a.substr(a.rfind('/') + 1);
  write_file(images_ / name, "the picture this computer has");
  model::BoardData board;
  board.elements = {image("e1", a)};
  auto got = download(board, 1, backend().client());
  ASSERT_EQ(got.pictures.size(), 1u);
  EXPECT_EQ(got.pictures[0].status, ImageDownloadStatus::already_present);
  EXPECT_EQ(text_of(read_file(images_ / name)), "the picture this computer has");
}

// A picture that cannot be had as a whole, and of an accepted type within
// the size limit, leaves the images folder as it was.
TEST_F(SyncImages, APictureThatFailsOnTheWayLeavesNothingBehind) {
  make_cloud_board("dl-faults");
  auto png = images::testing::png_of(200, 150);
  std::string a = store_picture("dl-faults", png, "a.png", "image/png");
  // Transient: another pull may succeed; else the same answer every time.
  struct Case { const char* name; const char* proxy_mode; boost::json::array faults; const char* text; bool transient; };
  std::vector<Case> cases = {
      {"cut half-way through the picture", "cut-image", {}, "Network error", true},
      {"the store failing", "", {fault("^/storage-s3/", "GET", 503, "")}, "Server error (HTTP 503)", true},
      {"not a picture", "", {fault("^/storage-s3/", "GET", 200, "<svg/>")}, "Unexpected Content-Type", false},
      {"declaring over the limit", "image-declared", {}, "Image too large: 52428801 bytes", false},
      {"streaming over the limit", "image-streamed", {}, "Image too large (max 50 MB)", false},
      {"an expired token", "", {fault("^/functions/v1/get-signed-url", "POST", 401, "")}, "Permission denied", true},
      {"no such object", "", {fault("^/functions/v1/get-signed-url", "POST", 404, "")}, "Not found", false},
  };
  model::BoardData board;
  board.elements = {image("e1", a)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<cloud::testing::Child> proxy;
    std::string url = backend().url();
    if (*c.proxy_mode) {
      proxy = std::make_unique<cloud::testing::Child>(
          std::vector<std::string>{"python3", std::string(QUENZA_SOURCE_DIR) + "/tests/tools/cloud_fault_proxy.py",
                                   "--backend", backend().url(), "--mode", c.proxy_mode},
          std::vector<std::string>{}, true);
      url = proxy->line();
    }
    if (!c.faults.empty()) backend().set_faults(c.faults);
    auto client = backend().client(url);
    client.timeout = std::chrono::milliseconds(5000);
    auto got = download(board, 1, client);
    backend().set_faults({});
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.pictures[0].status, ImageDownloadStatus::failed);
    EXPECT_NE(got.pictures[0].error.find(c.text), std::string::npos) << got.pictures[0].error;
    EXPECT_EQ(got.pictures[0].transient, c.transient);
    EXPECT_EQ(got.pictures[0].error.find("X-Amz"), std::string::npos) << got.pictures[0].error;
    EXPECT_TRUE(names_in(images_).empty());
  }
  // Once the store answers again, the picture arrives whole.
  auto got = download(board, 1, backend().client());
  EXPECT_EQ(got.downloaded(), 1u);
  EXPECT_EQ(read_file(images_ / got.pictures[0].file_name), png);
}

TEST_F(SyncImages, TheCloudImageCommandAnswersThePicturesBytes) {
  make_cloud_board("cmd-board");
  auto png = images::testing::png_of(40, 30);
  std::string a = store_picture("cmd-board", png, "a.png", "image/png");
  setenv("QUENZA_SUPABASE_URL", backend().url().c_str(), 1);
  setenv("QUENZA_SUPABASE_ANON_KEY", backend().key().c_str(), 1);
  data_roots::DataRoots roots([dir = dir_]() -> Result<fs::path> { return dir; },
                             []() -> std::optional<std::string> { return std::nullopt; });
  fs::path stored = dir_ / "local" / "images" / a.substr(a.rfind('/') + 1);

  // Signed out: refused before anything, even for a picture already here.
  auto out = load_cloud_image_bytes(a, roots);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.message(), "Not signed in: Not authenticated. Please sign in.");

  set_access_token_source([] { return Result<std::string>(user().access_token); });
  auto bytes = load_cloud_image_bytes(a, roots);
  ASSERT_TRUE(bytes) << bytes.message();
  EXPECT_EQ(*bytes, text_of(png));
  EXPECT_EQ(read_file(stored), png);
  // From disk the second time: the store is not asked.
  backend().set_faults(boost::json::array{fault("^/functions/v1/get-signed-url", "POST", 500, "")});
  auto again = load_cloud_image_bytes(a, roots);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(*again, text_of(png));
  backend().set_faults({});

  auto bare = load_cloud_image_bytes("a.png", roots);
  EXPECT_EQ(bare.message(), "Not a cloud storage path: a.png");
  auto missing = load_cloud_image_bytes("u/cmd-board/missing.png", roots);
  EXPECT_EQ(missing.message(), "Failed to download cloud image: u/cmd-board/missing.png");

  // The command itself, through the dispatcher.
  auto call = ::quenza::testing::Call::json("load_cloud_image", R"({"storagePath":"a.png"})");
  ASSERT_TRUE(app::dispatch_command(call.request));
  auto answer = call.sink->wait();
  EXPECT_EQ(answer.kind, ::quenza::testing::RecordedAnswer::error);
  EXPECT_NE(answer.text.find("Not a cloud storage path: a.png"), std::string::npos) << answer.text;

  set_access_token_source({});
  unsetenv("QUENZA_SUPABASE_URL");
  unsetenv("QUENZA_SUPABASE_ANON_KEY");
}

// --- Uploads

TEST_F(SyncImages, ABoardsLocalPicturesAreUploadedAndOtherBoardsPicturesAdopted) {
  make_cloud_board("up-board");
  make_cloud_board("up-other");
  auto png = images::testing::png_of(40, 30), jpg = images::testing::jpeg_of(30, 20);
  write_file(images_ / "a.png", png);
  write_file(images_ / "b.jpg", jpg);
  write_file(images_ / "c.png", png);
  std::string foreign = store_picture("up-other", images::testing::webp_of(20, 20), "f.webp", "image/webp");
  std::string own = store_picture("up-board", images::testing::webp_of(20, 20), "o.webp", "image/webp");
  auto converting = images::mark_conversion_in_flight("c.png");

  model::BoardData board;
  board.elements = {image("e1", "a.png", "b.jpg"), image("e2", "a.png"), image("e3", foreign),
                    image("e4", own, foreign), image("e5", "https://example.com/x.png"), image("e6", "c.png")};
  auto summary = upload("up-board", board, 5);
  EXPECT_EQ(summary.uploaded, 5u);  // a.png twice, b.jpg, the foreign picture in two fields
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_EQ(summary.mid_optimization, 1u);
  EXPECT_TRUE(summary.rejected.empty());

  const auto& e1 = image_at(board, 0);
  const auto& e2 = image_at(board, 1);
  for (const std::string& p : {e1.src, *e1.thumbnailSrc, e2.src, image_at(board, 2).src})
    EXPECT_EQ(board_segment(p), "up-board") << p;
  EXPECT_NE(e1.src, e2.src);  // one upload per field naming the file
  EXPECT_EQ(image_at(board, 2).src, *image_at(board, 3).thumbnailSrc);  // one adoption for both
  EXPECT_EQ(image_at(board, 3).src, own);
  EXPECT_EQ(image_at(board, 4).src, "https://example.com/x.png");
  EXPECT_EQ(image_at(board, 5).src, "c.png");

  // The store holds the very bytes, and a copy waits locally under the
  // cloud's name for the next pull.
  auto back = download_storage_image(backend().client(), user().access_token, *e1.thumbnailSrc);
  ASSERT_TRUE(back) << fmt_cloud_error(back.error());
  EXPECT_EQ(*back, text_of(jpg));
  std::string cloud_name = e1.src.substr(e1.src.rfind('/') + 1);
  EXPECT_EQ(read_file(images_ / cloud_name), png);
}

TEST_F(SyncImages, APictureFailingHalfWayThroughItsPartsStaysLocalUntilTheNextSync) {
  make_cloud_board("up-parts");
  auto big = noise_png(2100, 2100);  // over 8 MiB: several parts
  ASSERT_GT(big.size(), 12u * 1024 * 1024);
  write_file(images_ / "big.png", big);
  write_file(images_ / "small.png", images::testing::png_of(40, 30));
  model::BoardData board;
  board.elements = {image("e1", "big.png"), image("e2", "small.png")};
  // The first part goes through; the store refuses the second outright.
  backend().set_faults(boost::json::array{
      boost::json::object{{"path", "^/storage-s3/"}, {"method", "PUT"}, {"action", "delay"}, {"delayMs", 1}, {"times", 1}},
      fault("^/storage-s3/", "PUT", 403, "", 1)});
  auto summary = upload("up-parts", board, 1);
  backend().set_faults({});
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.uploaded, 1u);
  EXPECT_TRUE(summary.rejected.empty());  // not the picture's fault: tried again
  EXPECT_EQ(image_at(board, 0).src, "big.png");
  EXPECT_EQ(board_segment(image_at(board, 1).src), "up-parts");

  auto next = upload("up-parts", board, 1);
  EXPECT_EQ(next.failed, 0u);
  EXPECT_EQ(next.uploaded, 1u);
  ASSERT_EQ(board_segment(image_at(board, 0).src), "up-parts");
  auto back = download_storage_image(backend().client(), user().access_token, image_at(board, 0).src);
  ASSERT_TRUE(back) << fmt_cloud_error(back.error());
  EXPECT_TRUE(*back == text_of(big));
}

TEST_F(SyncImages, PicturesTheCloudCannotTakeAreReportedOnceAndRetriedWhenTheyChange) {
  make_cloud_board("up-refused");
  write_file(images_ / "scan.bmp", images::testing::bmp_of(30, 20));
  write_file(images_ / "wide.png", images::testing::png_of(10001, 50));
  write_file(images_ / "edge.png", images::testing::png_of(10000, 20));
  write_file(images_ / "empty.png", "");
  // A GIF under a PNG's name: this computer reads it, and the cloud itself
  // refuses it, as its bytes are not of the type its name declares (the
  // others are either refused before any request or, edge.png, uploaded).
  write_file(images_ / "refused.png", images::testing::gif_of(33, 33));
  model::BoardData board;
  board.elements = {image("e1", "scan.bmp"), image("e2", "wide.png"), image("e3", "edge.png"),
                    image("e4", "empty.png"), image("e5", "gone.png"), image("e6", "refused.png")};
  auto first = upload("up-refused", board, 1);
  EXPECT_EQ(first.uploaded, 1u);  // edge.png: 10000 pixels is within the limit
  EXPECT_EQ(first.failed, 5u);
  using C = RejectedImageCause;
  std::vector<ImageRejection> expected = {
      {"scan.bmp", "the cloud does not accept image/bmp files (only JPEG, PNG, WebP and GIF)", true, true,
       C::unsupportedType},
      {"wide.png", "it is 10001x50 pixels, over the cloud's 10000x10000 limit", true, true, C::oversize},
      {"empty.png", "it is empty", true, true, C::unreadable},
      {"refused.png", "the cloud will not accept this image", true, true, C::cloudRefused},
  };
  EXPECT_EQ(first.rejected, expected);  // gone.png is missing, not rejected
  EXPECT_EQ(to_rejected_images("up-refused", "Refusals", first.rejected).size(), 4u);

  // The next sync: the same refusals, nothing newly reported, and the store
  // is not asked (it would answer 500 now).
  backend().set_faults(boost::json::array{fault("^/functions/v1/upload-to-wasabi", "POST", 500, "")});
  auto second = upload("up-refused", board, 1);
  backend().set_faults({});
  EXPECT_EQ(second.failed, 5u);
  ASSERT_EQ(second.rejected.size(), 4u);
  for (const auto& r : second.rejected) EXPECT_FALSE(r.newly_recorded) << r.file_name;
  EXPECT_TRUE(to_rejected_images("up-refused", "Refusals", second.rejected).empty());

  // The user saves the scan again as a PNG under the same name: tried anew.
  write_file(images_ / "refused.png", images::testing::png_of(34, 34));
  fs::last_write_time(images_ / "refused.png", fs::last_write_time(images_ / "refused.png") + std::chrono::seconds(3));
  auto third = upload("up-refused", board, 1);
  EXPECT_EQ(third.failed, 4u);
  EXPECT_EQ(board_segment(image_at(board, 5).src), "up-refused");
}

// A PNG whose header states `w` × `h` (its checksum made right), whatever
// its pixels are.
images::Bytes with_stated_size(images::Bytes png, std::uint32_t w, std::uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, png.data() + 12, 17);  // the chunk's type and data
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST_F(SyncImages, ManyPicturesOfABoardAllLandAndPicturesThatAreNotWhatTheirHeaderSaysStayRefused) {
  make_cloud_board("up-many");
  // More pictures than one request plans, of every accepted kind.
  std::vector<std::pair<std::string, images::Bytes>> pictures;
  for (int i = 0; i < 37; ++i) {
    const auto n = static_cast<std::uint32_t>(20 + i);
    switch (i % 4) {
      case 0: pictures.emplace_back("p" + std::to_string(i) + ".png", images::testing::png_of(n, 30)); break;
      case 1: pictures.emplace_back("p" + std::to_string(i) + ".jpg", images::testing::jpeg_of(n, 30)); break;
      case 2: pictures.emplace_back("p" + std::to_string(i) + ".webp", images::testing::webp_of(n, 30)); break;
      default: pictures.emplace_back("p" + std::to_string(i) + ".gif", images::testing::gif_of(n, 30)); break;
    }
  }
  // Pictures whose header is sound and whose body is not, among them.
  auto sound = images::testing::png_of(64, 64);
  auto torn = sound;
  torn.resize(torn.size() / 2);  // cut off halfway through its pixels
  auto scrambled = sound;
  for (std::size_t i = 60; i < scrambled.size() - 20; ++i) scrambled[i] ^= 0x5A;
  struct Broken {
    std::string name;
    images::Bytes bytes;
    RejectedImageCause cause;
  };
  const std::vector<Broken> broken = {
      {"torn.png", torn, RejectedImageCause::unreadable},
      {"scrambled.png", scrambled, RejectedImageCause::unreadable},
      // 30,000 × 30,000 stated over a picture of 64 × 64: far too many pixels to open.
      {"bomb.png", with_stated_size(sound, 30000, 30000), RejectedImageCause::oversize},
  };
  model::BoardData board;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    write_file(images_ / pictures[i].first, pictures[i].second);
    board.elements.push_back(image("e" + std::to_string(i), pictures[i].first));
    if (i % 12 == 5) {
      const Broken& b = broken[i / 12];
      write_file(images_ / b.name, b.bytes);
      board.elements.push_back(image("broken-" + b.name, b.name));
    }
  }
  ASSERT_EQ(board.elements.size(), pictures.size() + broken.size());

  auto summary = upload("up-many", board, 4);
  EXPECT_EQ(summary.uploaded, pictures.size());
  EXPECT_EQ(summary.failed, broken.size());
  ASSERT_EQ(summary.rejected.size(), broken.size());
  for (std::size_t i = 0; i < broken.size(); ++i) {
    EXPECT_EQ(summary.rejected[i].file_name, broken[i].name);
    EXPECT_EQ(summary.rejected[i].cause, broken[i].cause) << broken[i].name;
    EXPECT_TRUE(summary.rejected[i].blocks_sync) << broken[i].name;
  }
  std::set<std::string> paths;
  for (const auto& element : board.elements) {
    const auto& e = *element.get_if<model::ImageElement>();
    if (e.id.starts_with("broken-")) {
      EXPECT_EQ(e.src, e.id.substr(7)) << "a refused picture stays local";
      continue;
    }
    EXPECT_EQ(board_segment(e.src), "up-many") << e.id;
    paths.insert(e.src);
  }
  EXPECT_EQ(paths.size(), pictures.size());  // one object each
  // Each of them holds its own picture's very bytes.
  std::size_t i = 0;
  for (const auto& element : board.elements) {
    const auto& e = *element.get_if<model::ImageElement>();
    if (e.id.starts_with("broken-")) continue;
    auto back = download_storage_image(backend().client(), user().access_token, e.src);
    ASSERT_TRUE(back) << fmt_cloud_error(back.error());
    EXPECT_TRUE(*back == text_of(pictures[i].second)) << pictures[i].first;
    ++i;
  }
  // The board's image rows are exactly these, with the sizes stated.
  auto client = backend().client();
  HttpRequest rows = rest_request(client, "GET", "/images?board_id=eq.up-many&select=storage_path,width,height",
                                  user().access_token);
  auto listed = send_request(client.http, rows);
  ASSERT_TRUE(listed);
  auto list = boost::json::parse(listed->response.body).as_array();
  std::set<std::string> recorded;
  for (const auto& row : list) recorded.insert(std::string(row.at("storage_path").as_string()));
  EXPECT_EQ(recorded, paths);
}

TEST_F(SyncImages, PicturesSentWhileOthersAreStillReadLandAsThoughTheWholeBatchWereReadFirst) {
  // A board's pictures go to the store as soon as each is read under the
  // plan asked for by its name and size; a picture named by its full path
  // is planned once read, one that cannot be read is refused, and a PUT the
  // store fails holds back that picture alone (the first PUT of each run
  // fails, whichever picture it is).
  struct Picture {
    std::string name;
    images::Bytes bytes;
    std::string stored_as;  // the stored object's extension; empty: refused
    bool full_path = false;
  };
  auto torn = images::testing::png_of(50, 50);
  torn.resize(torn.size() / 2);
  const std::vector<Picture> pictures = {
      {"s0.png", images::testing::png_of(41, 30), "png"},    {"s1.jpg", images::testing::jpeg_of(42, 30), "jpg"},
      {"s2.png", torn, ""},                                  {"s3.webp", images::testing::webp_of(44, 30), "webp"},
      {"s4.gif", images::testing::gif_of(45, 30), "gif"},    {"s5.png", images::testing::png_of(46, 30), "png", true},
      {"s6.png", images::testing::png_of(47, 30), "png"},
  };
  for (std::size_t permits : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(permits);
    const std::string folder = "up-streamed-" + std::to_string(permits);
    const std::string prefix = std::to_string(permits);
    make_cloud_board(folder);
    model::BoardData board;
    for (const auto& p : pictures) {
      write_file(images_ / (prefix + p.name), p.bytes);
      board.elements.push_back(
          image("e-" + p.name, p.full_path ? (images_ / (prefix + p.name)).string() : prefix + p.name));
    }
    const model::BoardData before = board;
    backend().set_faults(boost::json::array{fault("^/storage-s3/", "PUT", 500, "<Error/>", 1)});
    auto summary = upload(folder, board, permits);
    backend().set_faults({});

    ASSERT_EQ(summary.rejected.size(), 1u);
    EXPECT_EQ(summary.rejected[0].file_name, prefix + "s2.png");
    EXPECT_EQ(summary.uploaded, pictures.size() - 2);
    EXPECT_EQ(summary.failed, 2u);  // the torn one, and the one whose PUT failed
    std::set<std::string> landed;
    std::size_t held_back = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto& e = image_at(board, i);
      const Picture& p = pictures[i];
      if (e.src == image_at(before, i).src) {
        held_back += !p.stored_as.empty();
        continue;
      }
      ASSERT_FALSE(p.stored_as.empty()) << p.name;
      EXPECT_EQ(board_segment(e.src), folder) << p.name;
      EXPECT_TRUE(e.src.ends_with("." + p.stored_as)) << p.name << " stored as " << e.src;
      auto back = download_storage_image(backend().client(), user().access_token, e.src);
      ASSERT_TRUE(back) << fmt_cloud_error(back.error());
      EXPECT_TRUE(*back == text_of(p.bytes)) << p.name;
      // Under its cloud name as well, for the next pull.
      EXPECT_EQ(read_file(images_ / e.src.substr(e.src.rfind('/') + 1)), p.bytes) << p.name;
      landed.insert(e.src);
    }
    EXPECT_EQ(held_back, 1u);
    // The board's image rows are exactly the pictures that landed.
    auto client = backend().client();
    HttpRequest rows = rest_request(client, "GET", "/images?board_id=eq." + folder + "&select=storage_path",
                                    user().access_token);
    auto listed = send_request(client.http, rows);
    ASSERT_TRUE(listed);
    const boost::json::value list = boost::json::parse(listed->response.body);
    std::set<std::string> recorded;
    for (const auto& row : list.as_array()) recorded.insert(std::string(row.at("storage_path").as_string()));
    EXPECT_EQ(recorded, landed);

    // The next sync takes the one held back, and only it.
    auto again = upload(folder, board, permits);
    EXPECT_EQ(again.uploaded, 1u);
    EXPECT_EQ(again.failed, 1u);
  }
}

TEST_F(SyncImages, ARegistrationTheServerFailsHoldsBackItsPicturesAndALostPutOnlyItsOwn) {
  // A registration the server fails holds back the pictures it carried; one
  // cut before the server read it is sent again; a picture whose bytes never
  // reached the store is refused on its own. Every picture that lands is the
  // one stored, recorded once, and the next sync takes exactly those held
  // back.
  auto pass = [](const char* path, const char* method) {
    return boost::json::object{{"path", path}, {"method", method}, {"action", "delay"}, {"delayMs", 0}, {"times", 1}};
  };
  const char* function = "^/functions/v1/upload-to-wasabi";
  struct Case {
    const char* board;
    boost::json::array faults;  // after the plans, which pass
    std::size_t held_back;
  };
  const std::vector<Case> cases = {
      {"up-landed-ok", {}, 0},
      {"up-landed-500", {fault(function, "POST", 500, R"({"error":"Internal error"})", 1)}, 4},
      // Cut before the server read it: sent again at once, and all land.
      {"up-landed-reset",
       {boost::json::object{{"path", function}, {"method", "POST"}, {"action", "reset"}, {"times", 1}}}, 0},
      // The store's answer without the store: the bytes are not there.
      {"up-landed-lost", {pass("^/storage-s3/", "PUT"), fault("^/storage-s3/", "PUT", 200, "", 1)}, 1},
  };
  constexpr std::uint32_t kPictures = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    make_cloud_board(c.board);
    model::BoardData board;
    std::vector<images::Bytes> bytes;
    for (std::uint32_t i = 0; i < kPictures; ++i) {
      const std::string name = std::string(c.board) + "-" + std::to_string(i) + ".png";
      bytes.push_back(images::testing::png_of(40 + i, 30));
      write_file(images_ / name, bytes.back());
      board.elements.push_back(image("e" + std::to_string(i), name));
    }
    const model::BoardData before = board;
    boost::json::array faults{pass(function, "POST")};
    for (const auto& f : c.faults) faults.push_back(f);
    backend().set_faults(faults);
    auto summary = upload(c.board, board, 1);
    backend().set_faults({});

    EXPECT_EQ(summary.uploaded, kPictures - c.held_back);
    EXPECT_EQ(summary.failed, c.held_back);
    EXPECT_TRUE(summary.rejected.empty());  // not the pictures' fault: tried again
    std::set<std::string> landed;
    for (std::size_t i = 0; i < kPictures; ++i) {
      const auto& e = image_at(board, i);
      if (e.src == image_at(before, i).src) continue;
      EXPECT_EQ(board_segment(e.src), c.board) << e.id;
      auto back = download_storage_image(backend().client(), user().access_token, e.src);
      ASSERT_TRUE(back) << fmt_cloud_error(back.error());
      EXPECT_TRUE(*back == text_of(bytes[i])) << e.id;
      EXPECT_EQ(read_file(images_ / e.src.substr(e.src.rfind('/') + 1)), bytes[i]) << e.id;
      landed.insert(e.src);
    }
    EXPECT_EQ(landed.size(), kPictures - c.held_back);
    auto recorded_rows = [&] {
      auto client = backend().client();
      HttpRequest rows = rest_request(client, "GET", "/images?board_id=eq." + std::string(c.board) +
                                      "&select=storage_path", user().access_token);
      auto listed = send_request(client.http, rows);
      EXPECT_TRUE(listed);
      std::multiset<std::string> recorded;
      if (!listed) return recorded;
      const boost::json::value list = boost::json::parse(listed->response.body);
      for (const auto& row : list.as_array()) recorded.insert(std::string(row.at("storage_path").as_string()));
      return recorded;
    };
    EXPECT_EQ(recorded_rows(), std::multiset<std::string>(landed.begin(), landed.end()));

    // The next sync takes those held back, and only them.
    auto again = upload(c.board, board, 1);
    EXPECT_EQ(again.uploaded, c.held_back);
    EXPECT_EQ(again.failed, 0u);
    std::multiset<std::string> all;
    for (std::size_t i = 0; i < kPictures; ++i) {
      EXPECT_EQ(board_segment(image_at(board, i).src), c.board);
      all.insert(image_at(board, i).src);
    }
    EXPECT_EQ(recorded_rows(), all);
  }
}

TEST_F(SyncImages, AServerThatTakesPicturesOneAtATimeGetsThemOneAtATime) {
  make_cloud_board("up-older");
  model::BoardData board;
  for (int i = 0; i < 3; ++i) {
    write_file(images_ / ("o" + std::to_string(i) + ".png"), images::testing::png_of(30 + i, 30));
    board.elements.push_back(image("e" + std::to_string(i), "o" + std::to_string(i) + ".png"));
  }
  // The server's answer to a mode it does not know, to the first request.
  backend().set_faults(boost::json::array{
      fault("^/functions/v1/upload-to-wasabi", "POST", 400, R"({"error":"Unknown mode","code":"INVALID_MODE"})", 1)});
  auto summary = upload("up-older", board, 1);
  backend().set_faults({});
  EXPECT_EQ(summary.uploaded, 3u);
  EXPECT_EQ(summary.failed, 0u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto back = download_storage_image(backend().client(), user().access_token, image_at(board, i).src);
    ASSERT_TRUE(back) << fmt_cloud_error(back.error());
    EXPECT_TRUE(*back == text_of(images::testing::png_of(30 + static_cast<std::uint32_t>(i), 30)));
  }
}

TEST_F(SyncImages, AServerFaultWhilePicturesArePlannedHoldsNoneBack) {
  // The plans are first asked for while the files are read; a server that
  // fails that once is asked again once they are read, in the same sync.
  struct Case {
    const char* board;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"up-plan-500", 500, R"({"error":"Internal error"})"},
                        Case{"up-plan-503", 503, R"({"error":"Service unavailable"})"}}) {
    SCOPED_TRACE(c.board);
    make_cloud_board(c.board);
    model::BoardData board;
    for (int i = 0; i < 3; ++i) {
      const std::string name = std::string(c.board) + "-" + std::to_string(i) + ".png";
      write_file(images_ / name, images::testing::png_of(40 + i, 30));
      board.elements.push_back(image("e" + std::to_string(i), name));
    }
    backend().set_faults(boost::json::array{fault("^/functions/v1/upload-to-wasabi", "POST", c.status, c.body, 1)});
    auto summary = upload(c.board, board, 1);
    backend().set_faults({});
    EXPECT_EQ(summary.uploaded, 3u);
    EXPECT_EQ(summary.failed, 0u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(board_segment(image_at(board, i).src), c.board);
      auto back = download_storage_image(backend().client(), user().access_token, image_at(board, i).src);
      ASSERT_TRUE(back) << fmt_cloud_error(back.error());
      EXPECT_TRUE(*back == text_of(images::testing::png_of(40 + static_cast<std::uint32_t>(i), 30)));
    }
  }
}

TEST_F(SyncImages, AdoptionRefusalsAreRememberedAndTheCachedCopyUploadedInstead) {
  make_cloud_board("ad-board");
  make_cloud_board("ad-source");
  make_cloud_board("ad-later");
  auto webp = images::testing::webp_of(20, 20);
  std::string cached = store_picture("ad-source", webp, "x.webp", "image/webp");
  std::string uncached = store_picture("ad-source", webp, "y.webp", "image/webp");
  write_file(images_ / cached.substr(cached.rfind('/') + 1), webp);
  const std::string adopt = "^/functions/v1/upload-to-wasabi";
  const std::string refusal = R"({"error":"This image cannot be copied to another board","code":"source_unsupported"})";

  struct Case { const char* name; boost::json::array faults; bool changed; const char* board; };
  // 404 and 403: asked again next time; a 415 with another code, 409, 429
  // and 5xx: deferred; an answer without a path: deferred.
  for (const Case& c : {
           Case{"403, cache present: re-uploaded", {fault(adopt, "POST", 403, "", 1)}, true, "ad-board"},
           Case{"404 without a cache file: untouched", {fault(adopt, "POST", 404, "", 1)}, false, "ad-board"},
           Case{"415 with another code: deferred", {fault(adopt, "POST", 415, R"({"code":"other"})", 1)}, false, "ad-board"},
           Case{"409: deferred", {fault(adopt, "POST", 409, "", 1)}, false, "ad-board"},
           Case{"503: deferred", {fault(adopt, "POST", 503, "", 1)}, false, "ad-board"},
           Case{"no path in the answer: deferred", {fault(adopt, "POST", 200, "{}", 1)}, false, "ad-board"},
           Case{"an invalid board folder: no request", {fault(adopt, "POST", 500, "")}, false, "bad folder!"},
       }) {
    SCOPED_TRACE(c.name);
    std::string source = c.changed ? cached : uncached;
    model::BoardData board;
    board.elements = {image("e1", source)};
    backend().set_faults(c.faults);
    auto summary = upload(c.board, board, 1);
    backend().set_faults({});
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_TRUE(summary.rejected.empty());
    if (c.changed) {
      EXPECT_EQ(board_segment(image_at(board, 0).src), "ad-board");
      EXPECT_EQ(summary.uploaded, 1u);
    } else {
      EXPECT_EQ(image_at(board, 0).src, source);
      EXPECT_EQ(summary.uploaded, 0u);
    }
  }
  EXPECT_FALSE(is_adoption_refused(cached));

  // A permanent refusal: remembered, and the cached copy goes up instead.
  model::BoardData board;
  board.elements = {image("e1", uncached), image("e2", cached)};
  backend().set_faults(boost::json::array{fault(adopt, "POST", 415, refusal, 2)});
  auto summary = upload("ad-board", board, 1);
  backend().set_faults({});
  EXPECT_TRUE(is_adoption_refused(cached));
  EXPECT_TRUE(is_adoption_refused(uncached));
  EXPECT_EQ(summary.uploaded, 1u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_EQ(image_at(board, 0).src, uncached);
  EXPECT_EQ(board_segment(image_at(board, 1).src), "ad-board");

  // Later in the process, another board naming the refused sources: the one
  // without a cache file is not offered again, the other re-uploaded without
  // asking to adopt (the adoption would fail now).
  model::BoardData later;
  later.elements = {image("e1", uncached), image("e2", cached)};
  backend().set_faults(boost::json::array{
      boost::json::object{{"path", adopt}, {"method", "POST"}, {"action", "delay"}, {"delayMs", 1}, {"times", 2}},
      fault(adopt, "POST", 500, "")});
  auto after = upload("ad-later", later, 1);
  backend().set_faults({});
  EXPECT_EQ(image_at(later, 0).src, uncached);
  EXPECT_EQ(board_segment(image_at(later, 1).src), "ad-later");  // presign and complete, nothing else
  EXPECT_EQ(after.uploaded, 1u);
  EXPECT_EQ(after.failed, 0u);

  // A successful adoption: both fields take the copy, and the local cache
  // file is mirrored under the copy's name.
  model::BoardData adopted;
  std::string fresh = store_picture("ad-source", webp, "z.webp", "image/webp");
  write_file(images_ / fresh.substr(fresh.rfind('/') + 1), webp);
  adopted.elements = {image("e1", fresh, fresh)};
  auto ok = upload("ad-later", adopted, 5);
  EXPECT_EQ(ok.uploaded, 2u);
  const std::string copy = image_at(adopted, 0).src;
  EXPECT_EQ(board_segment(copy), "ad-later");
  EXPECT_EQ(*image_at(adopted, 0).thumbnailSrc, copy);
  EXPECT_EQ(read_file(images_ / copy.substr(copy.rfind('/') + 1)), webp);
}

}  // namespace
}  // namespace quenza::cloud::sync
