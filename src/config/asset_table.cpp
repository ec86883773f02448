/*
 * Turns a request path into a decompressed file with its MIME type. serve_asset has resolve_asset
 * pick an entry, by binary search and then by fallbacks, and passes it to serve_embedded_asset,
 * which decodes it into a buffer of its own. Nothing is cached, so a repeated request decodes
 * again.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "logging/log.h"

namespace quenza::config {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // The search needs entries in string_view order; in an unsorted table a file that exists could
  // be missed.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first path not below the one asked for: "/b" among "/a" and "/c" lands
  // on "/c", which is rejected here.
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::string_view mime_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  // Only the last component counts, so the dot in "/v1.2/readme" is not taken for an extension.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Sizes are compared first because std::equal reads as many characters of ext as e has. Only
      // the path's letters are lowered, so the table's extensions must be lower case.
      if (e.size() == ext.size() &&
          std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
          }))
        return type;
    }
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> data,
                                                std::size_t decoded_size) {
  std::vector<std::uint8_t> out(decoded_size);
  // Goes in as the buffer's capacity and comes back as the bytes written, which exposes a stream
  // shorter than recorded.
  size_t out_size = decoded_size;
  // The table records each file's size, so one call decodes into a buffer of
  // exactly that size; a stream that wants more is corrupt.
  auto rc = BrotliDecoderDecompress(data.size(), data.data(), &out_size, out.data());
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != decoded_size)
    return fail("embedded asset does not decode");
  return out;
}

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = table.find(path);
  if (!asset) {
    // For "/about" this tries "/about.html", then "/about/index.html".
    for (std::string candidate : {path + ".html", path + "/index.html"}) {
      log::debug("app_lib::assets", "Asset `{}` not found; fallback to {}", path, candidate);
      if ((asset = table.find(candidate))) break;
    }
  }
  if (!asset) {
    log::debug("app_lib::assets", "Asset `{}` not found; fallback to index.html", path);
    asset = table.find("/index.html");
  }
  return asset;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  const EmbeddedAsset* asset = resolve_asset(table, request_path);
  if (!asset) return fail("no embedded page index.html");
  return serve_embedded_asset(*asset);
}

Result<ServedAsset> serve_embedded_asset(const EmbeddedAsset& asset) {
  auto body = TRY(brotli_decode({asset.brotli, asset.brotli_size}, asset.decoded_size));
  ServedAsset out;
  out.path = std::string(asset.path);
  // The type follows the stored path, not the requested one: "/about" served from "/about.html" is
  // text/html.
  out.mime_type = std::string(mime_type_for_path(asset.path));
  out.is_html = out.mime_type == "text/html";
  out.body = std::move(body);
  return out;
}

}  // namespace quenza::config
