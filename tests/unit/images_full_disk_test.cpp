// Pictures, thumbnails and conversions written onto a full disk: a real tmpfs
// filled up, then a save over an existing picture. The old files must stay
// byte for byte, with no partial, empty or temporary file beside them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "images/images.h"
#include "full_disk_support.h"
#include "images_fixtures.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using namespace testing;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A small tmpfs mounted for the test (root only), nearly filled up by one
// file so that a write of a picture runs out of space part of the way in.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_point_ = dir_.path() / "disk";
    fs::create_directory(mount_point_);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    mounted_ = true;
    images_ = mount_point_ / "images";
    fs::create_directory(images_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

  // Fills the disk, then gives back `spare` bytes: enough for a write to
  // begin, too little for it to end.
  void fill(std::size_t spare = 16384) { quenza::testing::fill_disk(mount_point_ / "filler", spare); }

  std::set<std::string> image_files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(images_)) names.insert(e.path().filename().string());
    return names;
  }

  // Noise, which no encoder shrinks: a picture far larger than the spare room.
  static Bytes large_picture() {
    Bytes pixels(200 * 200 * 3);
    std::uint32_t state = 12345;
    for (auto& p : pixels) p = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    return vips_save(DecodedImage::from_pixels(200, 200, PixelLayout::Rgb8, pixels), ".png");
  }

  TempDir dir_;
  fs::path mount_point_;
  fs::path images_;
  bool mounted_ = false;
};

TEST_F(FullDisk, SavingOverAnExistingPictureKeepsTheOldPictureAndThumbnail) {
  auto first = save_image_blocking("p", png_of(40, 30), images_, false, false);
  ASSERT_TRUE(first.ok()) << first.message();
  const Bytes old_picture = read_file(images_ / "p.png");
  const Bytes old_thumbnail = read_file(images_ / "p_thumb.webp");
  fill();

  const Bytes large = large_picture();
  ASSERT_GT(large.size(), 65536u);
  auto again = save_image_blocking("p", large, images_, false, false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message().rfind("Failed to write image file: ", 0), 0u) << again.message();
  EXPECT_EQ(read_file(images_ / "p.png"), old_picture);
  EXPECT_EQ(read_file(images_ / "p_thumb.webp"), old_thumbnail);
  EXPECT_EQ(image_files(), (std::set<std::string>{"p.png", "p_thumb.webp"}));
}

// The page tells a full disk from any other failure by the error's code,
// which must survive every step between the write and the command's answer.
TEST_F(FullDisk, APictureThatDoesNotFitFailsWithTheDiskFullCode) {
  fill();
  auto saved = save_image_blocking("d", large_picture(), images_, false, false);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, "DISK_FULL") << saved.message();
  EXPECT_NE(saved.message().find("No space left on device"), std::string::npos) << saved.message();
}

TEST_F(FullDisk, ANewPictureThatDoesNotFitLeavesNoFileAtAll) {
  fill();
  auto saved = save_image_blocking("n", large_picture(), images_, false, false);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(image_files().empty()) << *image_files().begin();
}

TEST_F(FullDisk, AnSvgSavedOverAnExistingOneKeepsTheOldOne) {
  const std::string small = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>)";
  ASSERT_TRUE(save_image_blocking("v", Bytes(small.begin(), small.end()), images_, false, false).ok());
  const Bytes old_svg = read_file(images_ / "v.svg");
  fill();

  std::string large = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">)";
  for (int i = 0; i < 4000; ++i) large += "<rect x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\"/>";
  large += "</svg>";
  auto again = save_image_blocking("v", Bytes(large.begin(), large.end()), images_, false, false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(read_file(images_ / "v.svg"), old_svg);
  EXPECT_EQ(image_files(), (std::set<std::string>{"v.svg"}));
}

TEST_F(FullDisk, AMigrationThumbnailOverAnExistingOneKeepsTheOldOne) {
  write_file(images_ / "m.png", large_picture());
  write_file(images_ / "m_thumb.webp", std::string_view("an older thumbnail"));
  fill(0);

  auto made = write_migration_thumbnail(images_, "m.png");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.message().rfind("Failed to write thumbnail for m.png: ", 0), 0u) << made.message();
  EXPECT_EQ(read_file(images_ / "m_thumb.webp"), bytes_of("an older thumbnail"));
  EXPECT_EQ(image_files(), (std::set<std::string>{"m.png", "m_thumb.webp"}));
}

TEST_F(FullDisk, AFailedConversionKeepsTheStoredPictureAndAnEarlierWebp) {
  const Bytes stored = large_picture();
  write_file(images_ / "c.png", stored);
  write_file(images_ / "c.webp", std::string_view("an earlier conversion"));
  fill(0);

  auto converted = convert_to_webp_blocking("c", BackgroundConversionJob{"c.png", stored}, images_);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(read_file(images_ / "c.png"), stored);
  EXPECT_EQ(read_file(images_ / "c.webp"), bytes_of("an earlier conversion"));
  EXPECT_EQ(image_files(), (std::set<std::string>{"c.png", "c.webp"}));
}

}  // namespace
}  // namespace quenza::images
