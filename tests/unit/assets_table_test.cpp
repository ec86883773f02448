/*
 * Exercises the lookup, decoding and MIME choice of an asset table, first on small bundles made in
 * memory and then on the bundle built into the program. The fixture keeps paths, plain texts and
 * brotli streams in parallel vectors, and table() turns them into entries that point into those
 * streams. A test therefore adds its files or damages them first and asks for the table
 * afterwards. Resolving matches paths alone, while serving also decodes, so a damaged stream can
 * resolve and still fail to serve.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "config/asset_table.h"

namespace quenza::config {
namespace {

std::vector<std::uint8_t> brotli(const std::string& text) {
  // The encoder reads size as the room in out and writes back the length it used, so the resize
  // below must follow the call.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small bundle: the page, a script, a page with its own name, and a folder
// with an index page.
class AssetFixture : public ::testing::Test {
 protected:
  void add(std::string_view path, std::string text) {
    texts_.push_back(std::move(text));
    // Compresses the stored copy, because text was moved from on the line above.
    streams_.push_back(brotli(texts_.back()));
    paths_.emplace_back(path);
  }
  AssetTable table() {
    // Rebuilt on each call, so the entries take up changes made to the vectors since the last one.
    // They hold raw pointers into streams_, which must stay untouched while a table is in use.
    entries_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i)
      entries_.push_back({paths_[i], streams_[i].data(), streams_[i].size(), texts_[i].size()});
    return AssetTable{entries_};
  }
  std::string served_text(const AssetTable& t, std::string_view path) {
    auto served = serve_asset(t, path);
    EXPECT_TRUE(served.ok()) << path;
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded above
    // and an empty string goes back.
    if (!served.ok()) return {};
    return std::string(served->body.begin(), served->body.end());
  }

  std::vector<std::string> paths_, texts_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<EmbeddedAsset> entries_;
};

TEST_F(AssetFixture, ResolvesPathsWithTheSinglePageFallbacks) {
  // Sorted by path, as the build writes the table.
  add("/assets/app-1234.js", "console.log(1)");
  add("/docs.html", "<p>docs</p>");
  add("/guide/index.html", "<p>guide</p>");
  add("/index.html", "<div id=root></div>");
  auto t = table();

  // Covers an exact path, a name that gains .html, a folder that gains /index.html, and the root
  // page for the rest, even for a missing picture such as /vite.svg.
  struct Case {
    const char* request;
    const char* served_path;
    const char* mime;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app-1234.js", "/assets/app-1234.js", "text/javascript"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/vite.svg", "/index.html", "text/html"},
      {"/boards/abc/edit", "/index.html", "text/html"},
      {"/assets/app-1234.JS", "/index.html", "text/html"},  // exact, case-sensitive lookup
  };
  for (const auto& c : cases) {
    auto served = serve_asset(t, c.request);
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served->path, c.served_path) << c.request;
    EXPECT_EQ(served->mime_type, c.mime) << c.request;
    EXPECT_EQ(served->is_html, std::string_view(c.mime) == "text/html") << c.request;
  }
  EXPECT_EQ(served_text(t, "/"), "<div id=root></div>");
  EXPECT_EQ(served_text(t, "/"), served_text(t, "/index.html"));
  EXPECT_EQ(served_text(t, "/assets/app-1234.js"), "console.log(1)");
}

// The scheme resolves a request first (to choose where to decode it) and then
// decodes the entry it found: the same answer as serving the path at once.
TEST_F(AssetFixture, ResolvingThenDecodingAnswersAsServingThePath) {
  add("/assets/app-1234.js", "console.log(1)");
  add("/docs.html", "<p>docs</p>");
  add("/guide/index.html", "<p>guide</p>");
  add("/index.html", "<div id=root></div>");
  auto t = table();
  for (const char* request : {"", "/", "/index.html", "/assets/app-1234.js", "/docs", "/guide", "/vite.svg",
                              "/boards/abc/edit", "/assets/app-1234.JS"}) {
    auto whole = serve_asset(t, request);
    const EmbeddedAsset* entry = resolve_asset(t, request);
    ASSERT_TRUE(whole.ok()) << request;
    ASSERT_NE(entry, nullptr) << request;
    auto decoded = serve_embedded_asset(*entry);
    ASSERT_TRUE(decoded.ok()) << request;
    EXPECT_EQ(decoded->path, whole->path) << request;
    EXPECT_EQ(decoded->mime_type, whole->mime_type) << request;
    EXPECT_EQ(decoded->is_html, whole->is_html) << request;
    EXPECT_EQ(decoded->body, whole->body) << request;
  }

  // No page to fall back to: nothing resolves, and serving fails.
  paths_.clear(), texts_.clear(), streams_.clear();
  add("/app.js", "x");
  // The bundle holds just /app.js, so the last fallback, /index.html, is absent too.
  EXPECT_EQ(resolve_asset(table(), "/missing"), nullptr);
  // A corrupt stream fails once decoded, as serving the path does.
  paths_.clear(), texts_.clear(), streams_.clear();
  add("/index.html", "<p>page</p>");
  streams_[0].resize(streams_[0].size() / 2);
  // Built after the cut, so the entry carries the halved length. The path is intact, which is why
  // resolving still succeeds.
  auto broken = table();
  ASSERT_NE(resolve_asset(broken, "/"), nullptr);
  EXPECT_FALSE(serve_embedded_asset(*resolve_asset(broken, "/")).ok());
  EXPECT_FALSE(serve_asset(broken, "/").ok());
}

TEST_F(AssetFixture, FailsWithoutAPageOrWithACorruptStream) {
  add("/app.js", "x");
  EXPECT_FALSE(serve_asset(table(), "/missing").ok());

  paths_.clear(), texts_.clear(), streams_.clear();
  add("/index.html", "<p>page</p>");
  // Damages the middle of the stream, and the next line also leaves it one byte short.
  streams_[0][streams_[0].size() / 2] ^= 0x5a;
  streams_[0].resize(streams_[0].size() - 1);
  EXPECT_FALSE(serve_asset(table(), "/").ok());

  // A stream that decodes to more than the table says is refused too.
  paths_.clear(), texts_.clear(), streams_.clear();
  add("/index.html", "<p>page</p>");
  // Changed after compression: the entry now promises 5 bytes, while the stream still decodes to
  // the 11 of the full page.
  texts_[0] = "<p>pa";
  EXPECT_FALSE(serve_asset(table(), "/").ok());
}

// The extension is matched without regard to case, unlike the path lookup, and a dot in a folder
// name, as in /dir.d/file, doesn't count as one.
TEST(AssetMime, ChoosesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.css", "text/css"},
      {"/a/b.mjs", "text/javascript"},
      {"/sql-wasm.wasm", "application/wasm"},
      {"/font.woff2", "font/woff2"},
      {"/icon.SVG", "image/svg+xml"},
      {"/p.webp", "image/webp"},
      {"/manifest.json", "application/json"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.mime) << c.path;
}

TEST(EmbeddedAssets, EveryFileOfTheBuiltBundleDecodesToItsSizeAndThePageHasTheRoot) {
  AssetTable table = embedded_asset_table();
  ASSERT_FALSE(table.entries.empty());
  // Strictly ascending, so a duplicate path fails as well as a wrong order.
  for (std::size_t i = 1; i < table.entries.size(); ++i)
    EXPECT_LT(table.entries[i - 1].path, table.entries[i].path);
  for (const auto& e : table.entries) {
    EXPECT_TRUE(e.path.starts_with("/")) << e.path;
    auto bytes = brotli_decode({e.brotli, e.brotli_size}, e.decoded_size);
    EXPECT_TRUE(bytes.ok()) << e.path;
  }
  auto page = serve_asset(table, "/");
  ASSERT_TRUE(page.ok());
  std::string html(page->body.begin(), page->body.end());
  // Looks for the element with the id root in the decoded page.
  EXPECT_NE(html.find("id=\"root\""), std::string::npos);
}

}  // namespace
}  // namespace quenza::config
