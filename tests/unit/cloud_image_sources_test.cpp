// What a picture reference is, as the push decides what to upload, adopt or
// leave alone, and the helpers the reconcile and the adoption share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/json.hpp>

#include "cloud/sync/images/image_sources.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

TEST(ImageSources, LocalReferencesAreTheOnesThisComputerUploads) {
  struct Case { const char* src; bool local; };
  for (Case c : {
           Case{"", false},
           Case{"photo.webp", true},
           Case{"a", true},
           Case{"/home/u/a.png", true},
           Case{"C:\\Users\\u\\a.png", true},
           Case{"dir\\a.png", true},
           Case{"C:x.png", true},
           Case{"c:", true},
           Case{"a:b", true},  // the drive-letter rule comes before the colon rule
           Case{"file:///home/u/a.png", true},
           Case{"FILE:///home/u/a.png", false},
           Case{"https://example.com/a.png", false},
           Case{"data:image/png;base64,AAAA", false},
           Case{"u1/b1/a.webp", false},
           Case{":", false},
       }) {
    EXPECT_EQ(is_local_image_source(c.src), c.local) << c.src;
  }
}

// The second segment names the board and is compared whole with the folder: "u1/b1/a.webp" is at
// home in "b1" and foreign to "b" and "b2". With no folder given, a storage path that names a
// board is foreign. An empty board segment, a bare name, an absolute path or a web address is
// never foreign, because it names no board.
TEST(ImageSources, ForeignStoragePathsAreThoseFiledUnderAnotherBoard) {
  struct Case { const char* src; std::optional<std::string_view> folder; bool foreign; };
  for (Case c : {
           Case{"u1/b1/a.webp", "b1", false},
           Case{"u1/b1/a.webp", "b2", true},
           Case{"u1/b1/a.webp", std::nullopt, true},
           Case{"u1/b1", "b1", false},  // the board segment runs to the end
           Case{"u1/b1", "b1x", true},
           Case{"u1/b1/a.webp", "b", true},  // byte for byte, whole segment
           Case{"u1//a.webp", std::nullopt, false},
           Case{"photo.webp", std::nullopt, false},
           Case{"/u1/b1/a.webp", std::nullopt, false},
           Case{"https://x/u1/b1/a.webp", std::nullopt, false},
       }) {
    EXPECT_EQ(is_foreign_board_cloud_path(c.src, c.folder), c.foreign) << c.src;
  }
}

// The local id serves only until the board has a cloud id, so the folder of one board changes once
// it gets one.
TEST(ImageSources, TheBoardFolderIsTheCloudIdWhenThereIsOne) {
  model::Board b;
  b.id = "local-id";
  EXPECT_EQ(board_folder_id(b), "local-id");
  b.cloudId = "cloud-id";
  EXPECT_EQ(board_folder_id(b), "cloud-id");
}

// Dots are free, but either kind of slash, a drive prefix or an empty name disqualifies. "C:a.png"
// has no slash and still counts as a path.
TEST(ImageSources, BareFileNamesHoldNoPath) {
  for (const char* yes : {"a.png", "my.photo.final.webp", "x"}) EXPECT_TRUE(is_bare_file_name(yes)) << yes;
  for (const char* no : {"", "C:a.png", "dir/a.png", "dir\\a.png", "/a.png"}) EXPECT_FALSE(is_bare_file_name(no)) << no;
}

// Lays out one regular file and three entries that only look like pictures by name: a directory, a
// link to the file and a link to nothing. The look-up has to tell them apart by what they are on
// disk.
class CacheCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quenza-cache-copy-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    // Creating the subdirectory also creates dir_, which the files below need.
    fs::create_directories(dir_ / "folder.png");
    std::ofstream(dir_ / "a.png") << "png";
    fs::create_symlink(dir_ / "a.png", dir_ / "link.png");
    // The target is never written, so the link itself exists but following it finds no file.
    fs::create_symlink(dir_ / "missing.png", dir_ / "dangling.png");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The folders "u/b" do not exist under dir_: only the last segment of the cloud path is looked up
// there, and a trailing slash is ignored. ".." does lead to something on disk, but to a directory,
// so it yields no name. The last case is a name that is not valid UTF-8, and it yields none
// either.
TEST_F(CacheCopies, OnlyARegularFileUnderTheLastSegmentCounts) {
  struct Case { const char* path; std::optional<std::string> name; };
  for (const Case& c : {
           Case{"u/b/a.png", "a.png"},
           Case{"u/b/a.png/", "a.png"},
           Case{"u/b/link.png", "link.png"},  // a link to a regular file is a copy
           Case{"u/b/dangling.png", std::nullopt},
           Case{"u/b/folder.png", std::nullopt},
           Case{"u/b/other.png", std::nullopt},
           Case{"u/b/..", std::nullopt},
           Case{"u/b/\xff.png", std::nullopt},
       }) {
    EXPECT_EQ(local_cache_file_name(c.path, dir_), c.name) << c.path;
  }
}

// The value under the key must be a storage path whose last segment equals the local name exactly.
// The web address and the path with ".." both end in "a.png" and are still turned down, so a
// matching name is not enough.
TEST(ImageSources, ACloudRowGivesItsPathOnlyForTheSameFileName) {
  auto data = boost::json::parse(R"({"src":"u/b/a.png","thumbnailSrc":"u/b/a_thumb.webp","n":1,
                                     "up":"u/../b/a.png","web":"https://x.example/u/b/a.png","bare":"a.png",
                                     "num":5})");
  struct Case { const char* name; const char* key; std::optional<std::string> path; };
  for (const Case& c : {
           Case{"a.png", "src", "u/b/a.png"},
           Case{"a_thumb.webp", "thumbnailSrc", "u/b/a_thumb.webp"},
           Case{"A.png", "src", std::nullopt},  // letter case counts
           Case{"a.png", "thumbnailSrc", std::nullopt},
           Case{"a.png", "up", std::nullopt},   // a ".." segment, even with the right name
           Case{"a.png", "web", std::nullopt},
           Case{"a.png", "bare", std::nullopt},  // no storage path
           Case{"a.png", "num", std::nullopt},
           Case{"a.png", "absent", std::nullopt},
       }) {
    EXPECT_EQ(cloud_path_for_local_name(&data, c.name, c.key), c.path) << c.key << " " << c.name;
  }
  // A missing row and a row that is not a JSON object both give no path, so callers need not check
  // for them first.
  EXPECT_EQ(cloud_path_for_local_name(nullptr, "a.png", "src"), std::nullopt);
  boost::json::value array = boost::json::parse(R"(["u/b/a.png"])");
  EXPECT_EQ(cloud_path_for_local_name(&array, "a.png", "src"), std::nullopt);
}

// The body has to be one complete JSON object with a string under "code"; a number, an enclosing
// array or trailing text gives no code. The kind of error counts too: the text of a network error
// is read, but that of a board-not-found error is not, even when it holds a code.
TEST(ImageSources, TheServersRefusalCodeIsReadFromAJsonBody) {
  auto http = [](std::uint16_t status, std::string body) { return cloud_error_from_status(status, std::move(body)); };
  struct Case { const char* name; CloudError error; std::optional<std::string> code; };
  for (const Case& c : {
           Case{"code among other members", http(400, R"({"error":"no","code":"image_unsupported","x":1})"),
                "image_unsupported"},
           Case{"415 adoption refusal", http(415, R"({"code":"source_unsupported"})"), "source_unsupported"},
           Case{"numeric code", http(400, R"({"code":415})"), std::nullopt},
           Case{"not JSON", http(400, "code: image_unsupported"), std::nullopt},
           Case{"an array", http(400, R"([{"code":"image_unsupported"}])"), std::nullopt},
           Case{"text after the object", http(400, R"({"code":"image_unsupported"} x)"), std::nullopt},
           Case{"a network error's text", CloudError::network(R"({"code":"image_unsupported"})"), "image_unsupported"},
           Case{"sync-version conflict", CloudError::sync_version_conflict(1, 2), std::nullopt},
           Case{"board not found", CloudError::board_not_found(R"({"code":"x"})"), std::nullopt},
       }) {
    EXPECT_EQ(cloud_error_code(c.error), c.code) << c.name;
  }
}

// Everything from the question mark to the next space or quote is replaced, a fragment included.
// The closing quote stays, so a JSON text around the address keeps its shape. A question mark
// outside an address is left alone, as the last case shows.
TEST(ImageSources, AddressQueriesNeverReachALogLine) {
  EXPECT_EQ(redact_url_queries("GET https://s3.wasabisys.com/b/u/x.png?X-Amz-Signature=abc&X-Amz-Credential=k failed"),
            "GET https://s3.wasabisys.com/b/u/x.png?<redacted> failed");
  EXPECT_EQ(redact_url_queries(R"({"url":"http://127.0.0.1:5/s?sig=1#frag"})"),
            R"({"url":"http://127.0.0.1:5/s?<redacted>"})");
  EXPECT_EQ(redact_url_queries("no address? here"), "no address? here");
}

}  // namespace
}  // namespace quenza::cloud::sync
