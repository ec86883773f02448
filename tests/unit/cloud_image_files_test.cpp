// Pictures put into the images folder by the sync: which paths a board
// needs, the local names they get, and the write that never replaces a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cloud/sync/images/image_downloads.h"
#include "cloud/sync/images/image_files.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

// Writes, copies and links small pictures in a temporary folder and then looks at what is on disk.
// The path tests work on values alone, while the NewFiles tests each get an empty folder of their
// own. File contents are compared whole, and the sorted folder listing shows that no temporary
// file stayed behind, whether a call succeeded, was refused or failed. Two tests run writers on
// several threads and repeat the round, since a clash depends on timing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted because a directory iterator gives no particular order, and the callers compare with
// fixed lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

model::Element image(std::string src, std::optional<std::string> thumb = std::nullopt) {
  model::ImageElement e;
  // Built before src is moved from in the next line; the other way round the id would lose its
  // text.
  e.id = "e-" + src;
  e.src = std::move(src);
  e.thumbnailSrc = std::move(thumb);
  return e;
}

TEST(CloudImagePaths, EachStoragePathOnceInOrderOfFirstUse) {
  model::BoardData board;
  board.elements = {image("u/b/a.png", "u/b/a_thumb.webp"), image("local.png"), image("u/b/a.png"),
                    image("https://example.com/x.png"), image("data:image/png;base64,AAAA"),
                    image("u/b/c.png", "u/b/a.png")};
  model::LinkElement link;
  link.previewImageSrc = "u/b/preview.png";  // only image elements count
  board.elements.push_back(link);
  // u/b/a.png is used three times and listed once, at its first place. Within an element the
  // source comes before the thumbnail. The bare file name, the web address and the data URL are
  // not storage paths and are left out.
  EXPECT_EQ(cloud_image_paths(board),
            (std::vector<std::string>{"u/b/a.png", "u/b/a_thumb.webp", "u/b/c.png"}));
}

TEST(CloudImagePaths, TheLocalNameIsTheLastComponent) {
  struct Case { const char* path; const char* name; };
  // A trailing slash or "/." does not count as a component, and a space in the name is kept.
  for (Case c : {Case{"u/b/photo.webp", "photo.webp"}, Case{"u/b/photo.webp/", "photo.webp"},
                 Case{"u/b/photo.webp/.", "photo.webp"}, Case{"u/b/my photo.png", "my photo.png"}}) {
    EXPECT_EQ(cloud_image_local_name(c.path), c.name) << c.path;
  }
  // No last component: a fresh name on every call.
  std::string a = cloud_image_local_name("u/b/..");
  std::string b = cloud_image_local_name("u/b/..");
  EXPECT_TRUE(a.starts_with("downloaded-image-") && a.ends_with(".webp")) << a;
  // The prefix has 17 characters and the suffix 5, so with the 36 between them the name is 58
  // long.
  EXPECT_EQ(a.size(), std::string("downloaded-image-.webp").size() + 36);
  EXPECT_NE(a, b);
}

class NewFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("quenza-new-files-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left; a folder that is not
    // there is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NewFiles, AFileAlreadyThereIsNeverReplaced) {
  std::ofstream(dir_ / "x.png") << "the user's picture";
  auto placed = detail::store_new_file(dir_ / "x.png", "downloaded bytes");
  EXPECT_EQ(placed.placed, detail::Placed::target_exists);
  EXPECT_EQ(read(dir_ / "x.png"), "the user's picture");
  std::ofstream(dir_ / "src.png") << "copy me";
  EXPECT_EQ(detail::copy_to_new_file(dir_ / "src.png", dir_ / "x.png").placed, detail::Placed::target_exists);
  EXPECT_EQ(read(dir_ / "x.png"), "the user's picture");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"src.png", "x.png"}));  // no temporary file left
}

// Pictures with one stem and different extensions, written at the same
// time, each end up whole under their own name.
TEST_F(NewFiles, SameStemPicturesWrittenAtOnceKeepTheirOwnBytes) {
  // Each picture has its own letter and length, so mixed bytes and a cut-off file both show in the
  // comparison.
  const std::string png(300'000, 'p'), jpg(200'000, 'j'), webp(100'000, 'w');
  for (int round = 0; round < 20; ++round) {
    fs::path folder = dir_ / std::to_string(round);
    fs::create_directories(folder);
    // Sized before the threads start: each writes only its own slot, and the vector never grows
    // under them. The results are read after all three joins.
    std::vector<detail::PlaceResult> results(3);
    std::thread a([&] { results[0] = detail::store_new_file(folder / "x.png", png); });
    std::thread b([&] { results[1] = detail::store_new_file(folder / "x.jpg", jpg); });
    std::thread c([&] { results[2] = detail::store_new_file(folder / "x.webp", webp); });
    a.join();
    b.join();
    c.join();
    for (const auto& r : results) EXPECT_EQ(r.placed, detail::Placed::stored);
    EXPECT_EQ(read(folder / "x.png"), png);
    EXPECT_EQ(read(folder / "x.jpg"), jpg);
    EXPECT_EQ(read(folder / "x.webp"), webp);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"x.jpg", "x.png", "x.webp"}));
  }
}

TEST_F(NewFiles, OneNameWrittenTwiceAtOnceHoldsOneWholeVersion) {
  const std::string first(500'000, '1'), second(400'000, '2');
  for (int round = 0; round < 20; ++round) {
    fs::path folder = dir_ / std::to_string(round);
    fs::create_directories(folder);
    detail::PlaceResult r1, r2;
    std::thread a([&] { r1 = detail::store_new_file(folder / "x.png", first); });
    std::thread b([&] { r2 = detail::store_new_file(folder / "x.png", second); });
    a.join();
    b.join();
    // One landed, the other found it there.
    EXPECT_EQ((r1.placed == detail::Placed::stored) + (r2.placed == detail::Placed::stored), 1);
    std::string got = read(folder / "x.png");
    // Either version may win the race, but it has to be complete: a mix of the two or a shorter
    // file matches neither.
    EXPECT_TRUE(got == first || got == second);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"x.png"}));
  }
}

// The second name a picture gets after its upload: the same picture as a
// copy would give, in every case, without taking its room on disk again.
TEST_F(NewFiles, ASecondNameHoldsWhatACopyWouldAndTakesNoRoomOfItsOwn) {
  // A folder on another file system, where no link can reach: the copy then.
  const fs::path elsewhere = fs::path("/dev/shm") / ("quenza-new-files-" + std::to_string(getpid()));
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  struct stat here_fs{}, there_fs{};
  // The device numbers are compared only after both stat calls have succeeded. When the two
  // folders share a file system, the case that needs two is left out.
  const bool other_fs = ::stat(dir_.c_str(), &here_fs) == 0 && ::stat(elsewhere.c_str(), &there_fs) == 0 &&
                        here_fs.st_dev != there_fs.st_dev;
  struct Case {
    const char* name;
    fs::path source;  // set up below
    bool target_there;
    bool same_file;  // the second name is the picture itself
  };
  std::vector<Case> cases = {
      {"a picture of the folder", dir_ / "a.png", false, true},
      {"a name already taken", dir_ / "b.png", true, false},
      {"a symbolic link to a picture", dir_ / "link.png", false, false},
      {"a picture that is gone", dir_ / "gone.png", false, false},
  };
  if (other_fs) cases.push_back({"a picture on another file system", elsewhere / "far.png", false, false});
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the file is used.
  std::ofstream(dir_ / "a.png") << "picture a";
  std::ofstream(dir_ / "b.png") << "picture b";
  std::ofstream(dir_ / "pointed.png") << "the picture a link points at";
  fs::create_symlink(dir_ / "pointed.png", dir_ / "link.png");
  std::ofstream(elsewhere / "far.png") << "a picture elsewhere";
  for (const auto& c : cases) {
    const fs::path linked = dir_ / "linked", copied = dir_ / "copied";
    fs::create_directories(linked);
    fs::create_directories(copied);
    if (c.target_there) {
      std::ofstream(linked / "x.png") << "already here";
      std::ofstream(copied / "x.png") << "already here";
    }
    // Both calls get the same source and twin folders in the same state, so the copy serves as the
    // expected answer for the link: same outcome, same error, same content.
    auto link = detail::link_to_new_file(c.source, linked / "x.png");
    auto copy = detail::copy_to_new_file(c.source, copied / "x.png");
    EXPECT_EQ(link.placed, copy.placed) << c.name;
    EXPECT_EQ(link.error, copy.error) << c.name;
    EXPECT_EQ(fs::exists(linked / "x.png"), fs::exists(copied / "x.png")) << c.name;
    if (fs::exists(copied / "x.png")) {
      EXPECT_EQ(read(linked / "x.png"), read(copied / "x.png")) << c.name;
      // A symbolic link as the source must give a real file with the picture's content, not a
      // second link that breaks when the picture moves.
      EXPECT_FALSE(fs::is_symlink(linked / "x.png")) << c.name;
    }
    EXPECT_EQ(names_in(linked), names_in(copied)) << c.name;  // no temporary file left either way
    std::error_code ec;
    // Tells whether both names lead to one file on disk. With the error code, a missing file gives
    // false instead of throwing, which the case of the picture that is gone relies on.
    EXPECT_EQ(fs::equivalent(c.source, linked / "x.png", ec), c.same_file) << c.name;
    fs::remove_all(linked);
    fs::remove_all(copied);
  }
  // This folder lies outside dir_, so TearDown would not remove it.
  fs::remove_all(elsewhere);
}

TEST_F(NewFiles, AFailedWriteLeavesNothingBehind) {
  fs::path missing = dir_ / "no-such-folder" / "x.png";
  auto placed = detail::store_new_file(missing, "bytes");
  EXPECT_EQ(placed.placed, detail::Placed::failed);
  EXPECT_TRUE(placed.write_step);
  // The parent folder does not exist, and the system's own error code has to reach the caller. The
  // folder must not be created on the way either, as the empty listing shows.
  EXPECT_EQ(placed.error, ENOENT);
  EXPECT_TRUE(names_in(dir_).empty());
}

}  // namespace
}  // namespace quenza::cloud::sync
