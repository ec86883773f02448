/*
 * Checks the two ways of reading an image from a path: for an upload, and for a path that was
 * copied to the clipboard. Each of these tests first fills a temporary directory with files whose
 * name, content or size is off in one respect, then runs a table of expected answers over them. A
 * separate table covers the comparison of a path with the clipboard text, which
 * read_external_image requires before it gives out a file.
 */
#include <gtest/gtest.h>

#include "images/images.h"
#include "images_fixtures.h"
#include "runtime/runtime.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Kind = UploadReadError::Kind;

TEST(UploadRead, ChecksInOrderAndNamesWhoseFaultItIs) {
  TempDir dir;
  const fs::path d = dir.path();
  write_file(d / "ok.JPG", jpeg_of(20, 10));
  write_file(d / "two.jpeg.png", png_of(3, 4));
  // PNG bytes under a JPEG name: the read succeeds, and the reported type follows the name.
  write_file(d / "png_named.jpg", png_of(5, 6));
  // A name that is only ".png" counts as having no extension, while "dot." has an empty one; the
  // two get different messages. Both hold a valid PNG, so the name alone refuses them.
  write_file(d / ".png", png_of(2, 2));
  write_file(d / "dot.", png_of(2, 2));
  write_file(d / "vector.svg", "<svg/>");
  write_file(d / "empty.png", "");
  write_file(d / "text.png", "no picture here");
  // The explicit length 4 keeps the zero byte, at which a plain literal would end.
  write_file(d / "scan.tiff", std::string("II*\0", 4) + std::string(20, '\0'));
  write_file(d / "forged.png", forged_png_header(20000, 20000));
  fs::create_directory(d / "folder.png");
  // A link to an existing file is read like the file itself; one whose target is gone counts as
  // not found.
  fs::create_symlink(d / "ok.JPG", d / "link.jpg");
  fs::create_symlink(d / "gone.png", d / "dangling.png");
  {
    // Seeking to the limit and writing one byte gives the file its full length without writing 50
    // MB. The inner scope closes the stream, so the length is final before the file is read.
    std::ofstream big(d / "big.png", std::ios::binary);
    big.seekp(52'428'800);
    big.put('x');  // 52,428,801 bytes
  }

  struct Case {
    const char* name;
    bool ok;
    // Left at its default in the successful cases, where it is not compared.
    Kind kind;
    std::string message;
    std::string mime;
  } cases[] = {
      {"ok.JPG", true, {}, "", "image/jpeg"},
      {"two.jpeg.png", true, {}, "", "image/png"},
      {"png_named.jpg", true, {}, "", "image/jpeg"},
      {"link.jpg", true, {}, "", "image/jpeg"},
      {"missing.png", false, Kind::NotFound, "Image file not found: " + (d / "missing.png").string(), ""},
      {"dangling.png", false, Kind::NotFound, "Image file not found: " + (d / "dangling.png").string(), ""},
      {"folder.png", false, Kind::NotFound, "Path is not a regular file: " + (d / "folder.png").string(), ""},
      {"big.png", false, Kind::TooLarge, "Image file exceeds maximum size of 50 MB", ""},
      {".png", false, Kind::UnsupportedType, "File has no extension", ""},
      {"dot.", false, Kind::UnsupportedType, "Unsupported image format: ", ""},
      {"vector.svg", false, Kind::UnsupportedType, "Unsupported image format: svg", ""},
      {"empty.png", false, Kind::Empty, "Image file is empty", ""},
      {"text.png", false, Kind::Undecodable,
       "Failed to decode image dimensions: Failed to load image: The image format could not be determined", ""},
      {"scan.tiff", false, Kind::Undecodable,
       "Failed to decode image dimensions: Failed to load image: The image format Tiff is not supported", ""},
      {"forged.png", false, Kind::TooManyPixels,
       "Failed to decode image dimensions: This image is too large to open (20000\u00d720000 pixels). Try a smaller copy.", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the checks shows in the results: big.png holds no picture, yet its size is
    // reported, and empty.png is reported as empty before any decoding is tried.
    auto r = read_image_for_upload_blocking(d / c.name);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
    if (c.ok) {
      EXPECT_EQ(r.value().mime_type, c.mime);
      // The data is the file's own bytes, not a decoded and encoded copy.
      EXPECT_EQ(r.value().data, read_file(d / c.name));
    } else {
      EXPECT_EQ(r.error().kind, c.kind);
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_TRUE(r.error().is_file_fault());
    }
  }
  auto forged = read_image_for_upload_blocking(d / "forged.png");
  // The error carries the size claimed in the header, so a caller need not take it out of the
  // message.
  EXPECT_EQ(forged.error().width, 20000u);
  // The awaitable form takes a string path and also yields the picture's size.
  auto sized = runtime::block_on(read_image_for_upload((d / "ok.JPG").string()));
  ASSERT_TRUE(sized.ok());
  EXPECT_EQ(sized.value().width, 20u);
  EXPECT_EQ(sized.value().height, 10u);
}

TEST(ExternalImage, ClipboardMatching) {
  struct Case {
    std::string_view path;
    std::string_view clipboard;
    bool on;
  } cases[] = {
      {"/home/a b/x.png", "file:///home/a%20b/x.png", true},
      {"/home/x.png", "   /home/x.png\r\n/other", true},
      {"/home/x.png ", "/home/x.png ", false},
      {"/home/x.png", "FILE:///home/x.png", false},
      {"FILE:///home/x.png", "FILE:///home/x.png", true},
      {"/home/100%.png", "file:///home/100%.png", true},
      {"/b.png", "/a.png\n/b.png", true},
  };
  for (auto& c : cases) EXPECT_EQ(is_path_on_clipboard(c.path, c.clipboard), c.on) << c.path << " | " << c.clipboard;
}

TEST(ExternalImage, ReadsOnlyCopiedSupportedFiles) {
  TempDir dir;
  const fs::path d = dir.path();
  Bytes png = png_of(4, 4);
  write_file(d / "a.png", png);
  // PNG bytes under a JPEG name are accepted here: the content has to be a supported format, but
  // not the one the name says.
  write_file(d / "p.JPG", png);
  write_file(d / "tiff.png", std::string("II*\0", 4) + std::string(20, '\0'));
  // SVG and raster content cannot stand in for each other: SVG text under .png and PNG bytes under
  // .svg are both refused.
  write_file(d / "svg.png", "<svg/>");
  write_file(d / "png.svg", png);
  write_file(d / "x.svg", "<svg onload=\"x()\"><script>y()</script><rect/></svg>");
  write_file(d / "wrapped.svg", "<svg/>");
  // The svg element is there but is not the root, so the file does not count as an SVG.
  write_file(d / "inside.svg", "<?xml version=\"1.0\"?><html><svg/></html>");
  write_file(d / "s.tiff", "x");
  write_file(d / ".png", png);
  fs::create_directory(d / "dir.png");
  {
    std::ofstream big(d / "big.png", std::ios::binary);
    big.seekp(52'428'800);
    big.put('x');
  }
  // Passes the path as its own clipboard text, so a well-formed path gets past that check and the
  // later ones decide the result.
  auto on_clipboard = [](const std::string& p) { return read_external_image(p, p); };
  struct Case {
    std::string path;
    std::string message;
  } failures[] = {
      {(d / "tiff.png").string(), "File content is not a supported image format"},
      {(d / "svg.png").string(), "File content is not a supported image format"},
      {(d / "png.svg").string(), "File content is not an SVG image"},
      {(d / "inside.svg").string(), "File content is not an SVG image"},
      {(d / "s.tiff").string(), "Unsupported file extension: .tiff"},
      {(d / ".png").string(), "File has no extension"},
      {(d / "dir.png").string(), "Failed to read image file"},
      {(d / "big.png").string(), "File exceeds the maximum allowed size (50 MB)"},
      {"relative/a.png", "Invalid file path: must be absolute"},
      {"//server/a.png", "Invalid file path: UNC paths not allowed"},
      {"", "File path cannot be empty"},
  };
  for (auto& c : failures) {
    auto r = on_clipboard(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.message(), c.message) << c.path;
  }
  // The file itself is readable, so only the clipboard check can refuse it. Having no clipboard
  // text gives the same message as a different path.
  auto not_copied = read_external_image((d / "a.png").string(), std::string("/somewhere/else.png"));
  EXPECT_EQ(not_copied.message(), "File path is not on the clipboard");
  auto no_clipboard = read_external_image((d / "a.png").string(), std::nullopt);
  EXPECT_EQ(no_clipboard.message(), "File path is not on the clipboard");

  // Raster files come back byte for byte, while the SVG below is returned sanitised, without its
  // onload attribute and script.
  EXPECT_EQ(on_clipboard((d / "a.png").string()).value(), png);
  EXPECT_EQ(on_clipboard((d / "p.JPG").string()).value(), png);
  auto svg = on_clipboard((d / "x.svg").string());
  ASSERT_TRUE(svg.ok()) << svg.message();
  EXPECT_EQ(std::string(svg->begin(), svg->end()), "<svg><rect/></svg>");
}

}  // namespace
}  // namespace quenza::images
