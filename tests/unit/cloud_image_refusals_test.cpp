// The memory of pictures the cloud refuses for good: a refused file is
// reported once and skipped until it changes; a refused adoption is never
// asked again in this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "cloud/sync/images/image_refusals.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

// Every test here starts with an empty directory of its own, made in SetUp and removed in
// TearDown. Its name joins the process id and the test name, so neither another test in this
// process nor a second run of the binary at the same time works on the same paths.
class GiveUps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test has its own files: the memory is process-wide and keyed by path.
    dir_ = fs::temp_directory_path() /
           ("quenza-give-ups-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a directory under the same process id, so
    // leftovers go before the new one is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the full path, which is the key the memory uses. Truncating means that a second write
  // under the same name changes the file in place while its key stays the same. The stream is a
  // temporary, so it is closed before the return and a fingerprint taken afterwards sees the
  // bytes.
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(GiveUps, AnUnchangedFileIsReportedOnceAndAChangedOneAgain) {
  fs::path file = write("huge.bmp", "BMP-1");
  auto stamp = file_fingerprint(file);
  ASSERT_TRUE(stamp);
  // A valid fingerprint alone is not a hit: nothing has been remembered for this path yet.
  EXPECT_FALSE(find_upload_give_up(file, stamp, "huge.bmp"));

  auto first = remember_upload_give_up(file, stamp, "huge.bmp", "the reason", RejectedImageCause::unsupportedType);
  ASSERT_TRUE(first);
  // The first of the two flags is newly_recorded. The second is the one that to_rejected_images
  // hands on as blocksSync.
  EXPECT_EQ(*first, (ImageRejection{"huge.bmp", "the reason", true, true, RejectedImageCause::unsupportedType}));

  // The next sync finds it without reading the file, and does not report it.
  auto known = find_upload_give_up(file, file_fingerprint(file), "huge.bmp");
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->newly_recorded);
  EXPECT_EQ(known->reason, "the reason");
  EXPECT_EQ(known->cause, RejectedImageCause::unsupportedType);
  // Remembering the same path with the same fingerprint still returns the rejection, but no longer
  // as new, and that flag is what empties the list below.
  auto again = remember_upload_give_up(file, stamp, "huge.bmp", "the reason", RejectedImageCause::unsupportedType);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->newly_recorded);
  EXPECT_TRUE(to_rejected_images("b", "Board", {*again}).empty());

  // Saved again (new size and time): the look-up misses, and a new refusal
  // is news, with its own reason.
  write("huge.bmp", "BMP-2-longer");
  // The size already grows from 5 to 12 bytes. Moving the time forward as well makes it differ
  // even where the file system keeps coarse times and both writes would land on the same tick.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  auto changed = file_fingerprint(file);
  EXPECT_FALSE(find_upload_give_up(file, changed, "huge.bmp"));
  auto renewed = remember_upload_give_up(file, changed, "huge.bmp", "another reason", RejectedImageCause::oversize);
  ASSERT_TRUE(renewed);
  EXPECT_TRUE(renewed->newly_recorded);
  // One path holds one refusal: the entry for the changed file has taken the place of "the
  // reason".
  EXPECT_EQ(find_upload_give_up(file, changed, "huge.bmp")->reason, "another reason");
}

// A file that is not there has no fingerprint, and without one a later look-up could not tell
// whether the file had changed. Both calls therefore accept an empty fingerprint and answer with
// nothing.
TEST_F(GiveUps, AFileWithoutAFingerprintIsNeitherRememberedNorReported) {
  fs::path gone = dir_ / "gone.png";
  EXPECT_FALSE(file_fingerprint(gone));
  EXPECT_FALSE(remember_upload_give_up(gone, std::nullopt, "gone.png", "r", RejectedImageCause::unreadable));
  EXPECT_FALSE(find_upload_give_up(gone, std::nullopt, "gone.png"));
}

TEST_F(GiveUps, KeysAreExactPaths) {
  fs::path lower = write("case.png", "x");
  fs::path upper = write("CASE.png", "x");
  auto stamp = file_fingerprint(lower);
  ASSERT_TRUE(remember_upload_give_up(lower, stamp, "case.png", "r", RejectedImageCause::unreadable));
  // The fingerprint passed is that of the other file, so the miss can only come from the spelling
  // of the path.
  EXPECT_FALSE(find_upload_give_up(upper, stamp, "CASE.png"));
}

TEST(AdoptionRefusals, ARefusedSourceStaysRefused) {
  // The process id is part of the path only to make it distinct. What matters is that nothing in
  // this process has refused it before the first check.
  const std::string path = "u1/b-refusals/" + std::to_string(getpid()) + ".png";
  EXPECT_FALSE(is_adoption_refused(path));
  auto refusal = cloud_error_from_status(415, R"({"code":"source_unsupported"})");
  remember_adoption_refused(path, refusal);
  // A second refusal of the same path must be harmless and leave it refused.
  remember_adoption_refused(path, refusal);
  EXPECT_TRUE(is_adoption_refused(path));
  // The whole path is compared, so a longer one that merely begins with a refused path is still
  // free to be asked.
  EXPECT_FALSE(is_adoption_refused(path + "x"));
}

TEST(UploadReasons, EachFaultOfTheFileHasItsReasonAndCause) {
  using K = images::UploadReadError::Kind;
  using C = RejectedImageCause;
  struct Case { images::UploadReadError error; std::string reason; std::optional<C> cause; };
  // Too many bytes and too many pixels are separate causes, fileTooLarge and oversize, while an
  // empty file and an undecodable one share unreadable. The two extra numbers of TooManyPixels
  // appear in its text as 12000×9000.
  for (const Case& c : {
           Case{{K::TooLarge, "m"}, "it is larger than 50 MB", C::fileTooLarge},
           Case{{K::Empty, "m"}, "it is empty", C::unreadable},
           Case{{K::UnsupportedType, "m"}, "its file type is not supported", C::unsupportedType},
           Case{{K::Undecodable, "m"}, "it is not a readable image", C::unreadable},
           Case{{K::TooManyPixels, "m", 12000, 9000}, "it is too large to open (12000×9000 pixels)", C::oversize},
           // Faults of the file system or the program are tried again.
           Case{{K::ReadFailed, "m"}, "it is not on this computer", std::nullopt},
           Case{{K::TaskFailed, "m"}, "it is not on this computer", std::nullopt},
           Case{{K::NotFound, "m"}, "it is not on this computer", std::nullopt},
       }) {
    EXPECT_EQ(upload_read_error_reason(c.error), c.reason);
    EXPECT_EQ(upload_read_error_cause(c.error), c.cause) << c.reason;
  }
}

TEST(UploadReasons, OnlyNewRejectionsReachTheSyncResult) {
  std::vector<ImageRejection> rejections = {
      {"a.bmp", "the cloud does not accept image/bmp files (only JPEG, PNG, WebP and GIF)", true, true,
       RejectedImageCause::unsupportedType},
      {"b.png", "it is empty", false, true, RejectedImageCause::unreadable},
      {"c.png", "the cloud will not accept this image", true, false, RejectedImageCause::cloudRefused},
  };
  // Three rejections go in and two come out. "b.png" is dropped because its newly_recorded flag is
  // false, and the others keep their order, so "c.png" moves up to index 1.
  auto out = to_rejected_images("board-1", "Moodboard", rejections);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (RejectedImage{"board-1", "Moodboard", "a.bmp",
                                   "the cloud does not accept image/bmp files (only JPEG, PNG, WebP and GIF)",
                                   "unsupportedType", true}));
  EXPECT_EQ(out[1].fileName, "c.png");
  EXPECT_EQ(out[1].cause, "cloudRefused");
  // Being reported and blocking the sync are independent: this rejection is new, yet its second
  // flag is false.
  EXPECT_FALSE(out[1].blocksSync);
}

}  // namespace
}  // namespace quenza::cloud::sync
