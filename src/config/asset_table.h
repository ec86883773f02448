// The embedded front end: every file of the built bundle, Brotli-compressed,
// keyed by its path below the app origin ("/index.html", "/assets/...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza::config {

struct EmbeddedAsset {
  std::string_view path;
  const std::uint8_t* brotli = nullptr;
  std::size_t brotli_size = 0;
  std::size_t decoded_size = 0;
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;  // sorted by path

  const EmbeddedAsset* find(std::string_view path) const;
};

// The table built into this executable (generated at build time).
AssetTable embedded_asset_table();

// What the application protocol answers for one path.
struct ServedAsset {
  std::string path;  // the asset actually served (after fallbacks)
  std::string mime_type;
  std::vector<std::uint8_t> body;
  bool is_html = false;
};

// Resolves `request_path` (already percent-decoded, query removed) with the
// single-page fallbacks: "" and "/" mean "/index.html"; a missing path tries
// path + ".html", path + "/index.html", then "/index.html". Fails only when
// even the page is missing or a stored stream does not decode.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// The entry `serve_asset` answers `request_path` with, after the same
// fallbacks, without decoding it; null when even the page is missing.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path);

// One entry decoded, with its type: what `serve_asset` answers once it has
// resolved the path to `asset`.
Result<ServedAsset> serve_embedded_asset(const EmbeddedAsset& asset);

// The MIME type for a path, by its extension.
std::string_view mime_type_for_path(std::string_view path);

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> data,
                                                std::size_t decoded_size);

}  // namespace quenza::config
