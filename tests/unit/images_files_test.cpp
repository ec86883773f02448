/*
 * Exercises image file names and the load, list and delete calls that take them, with each file
 * test working in a TempDir of its own so that nothing carries over. Names are judged before the
 * folder is touched, and a name that passes must still resolve to a place inside it. Failures
 * arrive as results with a message, and the tests compare those texts, so rewording a message
 * breaks them.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "images/images.h"
#include "images_fixtures.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(ImageNames, OptimizedName) {
  EXPECT_EQ(optimized_image_name("a1b2.png"), "a1b2.webp");
  EXPECT_EQ(optimized_image_name("a1b2.jpeg"), "a1b2.webp");
  // A name that is already webp, has an upper-case suffix or holds a path separator gives nullopt
  // instead of a guessed name.
  EXPECT_EQ(optimized_image_name("a1b2.webp"), std::nullopt);
  EXPECT_EQ(optimized_image_name("a1b2.PNG"), std::nullopt);
  EXPECT_EQ(optimized_image_name("../a.png"), std::nullopt);
}

TEST(ImageFiles, LoadFallsBackToTheWebpCopyOnly) {
  TempDir dir;
  write_file(dir.path() / "a1b2.webp", "webp bytes");
  // No a1b2.png exists, so this load can succeed just by way of the webp name, and the bytes show
  // which file was read.
  auto loaded = load_image_file(dir.path(), "a1b2.png");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(std::string(loaded->begin(), loaded->end()), "webp bytes");

  auto missing = load_image_file(dir.path(), "zz.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "Image not found: zz.png");
  // A webp name has no second name to try. In both failures the message carries the name that was
  // asked for.
  auto missing_webp = load_image_file(dir.path(), "zz.webp");
  ASSERT_FALSE(missing_webp.ok());
  EXPECT_EQ(missing_webp.message(), "Image not found: zz.webp");
}

TEST(ImageFiles, NamesFromThePageNeverLeaveTheFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "images");
  fs::path images = dir.path() / "images";
  write_file(dir.path() / "secret.png", "secret");
  // The link has a valid name and lies inside the folder, so its name alone gives no ground to
  // refuse it; its target has to be resolved.
  fs::create_symlink(dir.path() / "secret.png", images / "link.png");
  struct Case {
    std::string_view name;
    std::string_view message;
  } cases[] = {
      {"../secret.png", "Invalid image path: path separators not allowed"},
      {"a/b.png", "Invalid image path: path separators not allowed"},
      {"a\\b.png", "Invalid image path: path separators not allowed"},
      {"x.PNG", "Invalid image path format"},
      {"x.tiff", "Invalid image path format"},
      {"__.png", "Image path must contain at least one alphanumeric character"},
      {"", "Image path cannot be empty"},
      {"link.png", "Path traversal detected: path escapes allowed directory"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_image_file(images, c.name);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), c.message);
    // Delete must refuse with the same message as load, so both have to apply the same checks in
    // the same order.
    auto deleted = delete_image_file(images, c.name);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.message(), c.message);
  }
  EXPECT_TRUE(fs::exists(dir.path() / "secret.png"));
}

TEST(ImageFiles, ListShowsOnlyRegularImageFiles) {
  TempDir dir;
  for (const char* name : {"a.png", "a_thumb.webp", "notes.txt", "c.jpeg", "x.tmp.12.3"}) write_file(dir.path() / name, "x");
  // A folder with an image suffix shows that the suffix alone does not put an entry on the list.
  fs::create_directory(dir.path() / "b.png");
  auto names = list_image_files(dir.path());
  ASSERT_TRUE(names.ok()) << names.message();
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.png", "a_thumb.webp", "c.jpeg"}));
  auto none = list_image_files(dir.path() / "missing");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ImageFiles, DeleteRemovesOnlyTheNamedFile) {
  TempDir dir;
  write_file(dir.path() / "a.png", "x");
  write_file(dir.path() / "a_thumb.webp", "x");
  EXPECT_TRUE(delete_image_file(dir.path(), "a.png").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "a.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "a_thumb.webp"));
  EXPECT_TRUE(delete_image_file(dir.path(), "a.png").ok());  // twice is fine
}

TEST(ImageFiles, DeleteOfAFileThatCannotBeCheckedIsAFailure) {
  // A link that points at itself cannot be looked at; that is not "gone".
  TempDir dir;
  fs::create_symlink("loop.png", dir.path() / "loop.png");
  auto r = delete_image_file(dir.path(), "loop.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to check image file: ", 0), 0u) << r.message();
  EXPECT_TRUE(fs::is_symlink(dir.path() / "loop.png"));
}

}  // namespace
}  // namespace quenza::images
