/*
 * Replaces bare picture names in a board with the storage paths its cloud rows hold, changing the
 * board in memory only. reconcile_legacy_srcs lists the board's element rows through
 * read_src_rows, indexes the image rows by element id and then tries the src and the thumbnailSrc
 * of each image on their own. The whole listing is finished before the first element is touched,
 * so a failed lookup leaves the board as it was.
 */
#include "cloud/sync/push/legacy_reconcile.h"

#include <unordered_map>

#include "cloud/client/paged_listing.h"
#include "cloud/sync/images/image_sources.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/sync_attempts.h"
#include "json/node.h"
#include "json/parse.h"
#include "logging/format.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {


// One listed row. The data is kept whole because both the src and the thumbnailSrc are looked up
// in it later.
struct CloudElementSrc {
  std::string id;
  std::string elementType;
  boost::json::value data;
};

// Appends the rows of one page to `out` and returns the count of that page alone. A bad row fails
// the page with the rows before it already appended; the caller then gives up the whole vector.
// Unknown keys are ignored.
Result<std::size_t> read_src_rows(std::string_view body, std::vector<CloudElementSrc>& out) {
  auto doc = TRY(json::parse_strict(body));
  const json::Node& root = doc.root();
  if (!root.is_array()) return fail("not a JSON array");
  std::size_t n = 0;
  for (const auto& row : root.array()) {
    if (!row.is_object()) return fail("a row is not an object");
    std::optional<std::string> id, type;
    std::optional<boost::json::value> data;
    for (const auto& m : row.object()) {
      if (m.key == "id") {
        if (id) return fail("duplicate field `id`");
        if (!m.value.is_string()) return fail("invalid type for `id`");
        id = std::string(m.value.str, m.value.size);
      } else if (m.key == "elementType" || m.key == "element_type") {
        // Both spellings fill the same variable, so a row that carries elementType and
        // element_type at once fails as a duplicate.
        if (type) return fail("duplicate field `elementType`");
        if (!m.value.is_string()) return fail("invalid type for `elementType`");
        type = std::string(m.value.str, m.value.size);
      } else if (m.key == "data") {
        if (data) return fail("duplicate field `data`");
        data = json::to_boost(m.value);
      }
    }
    if (!id) return fail("missing field `id`");
    if (!type) return fail("missing field `elementType`");
    if (!data) return fail("missing field `data`");
    out.push_back({std::move(*id), std::move(*type), std::move(*data)});
    ++n;
  }
  return n;
}

}  // namespace

std::optional<std::size_t> reconcile_legacy_srcs(const CloudClient& client, std::string_view access_token,
                                                 model::BoardData& board, bool skip) {
  if (skip || !board.board.cloudId) return std::nullopt;
  bool any_bare = false;
  for (const auto& e : board.elements)
    if (const auto* image = e.get_if<model::ImageElement>())
      if (is_bare_file_name(image->src) || (image->thumbnailSrc && is_bare_file_name(*image->thumbnailSrc))) {
        any_bare = true;
        break;
      }
  // A board without a bare name costs no request.
  if (!any_bare) return std::nullopt;

  const std::string& cloud_id = *board.board.cloudId;
  std::vector<CloudElementSrc> rows;
  auto looked_up = [&]() -> CloudResult<PagedVerdict> {
    // The id goes into the query string unescaped, so it has to pass the id check first.
    if (auto v = security::validate_id(cloud_id, "board"); !v) return CloudError::unknown(v.message());
    // The fixed order by id keeps rows from being repeated or missed between pages, and the
    // deleted_at filter leaves out soft-deleted elements.
    PagedQuery query{client.project_url + "/rest/v1/elements?board_id=eq." + cloud_id +
                         "&deleted_at=is.null&select=id,element_type,data&order=id",
                     "board element srcs"};
    return list_paged(client, access_token, query,
                      [&](std::string_view body) { return read_src_rows(body, rows); });
  }();
  if (!looked_up) {
    log::warn(kSyncLog, "Skipping legacy src reconcile for board {}: cloud fetch failed: {}", board.board.id,
              sanitize_error_text(fmt_cloud_error(looked_up.error())));
    return std::nullopt;
  }
  // The index points into `rows`, which must not grow from here on. Rows of other element types
  // are left out, so an image never adopts a path from them.
  std::unordered_map<std::string, const CloudElementSrc*> index;
  for (const auto& row : rows)
    if (row.elementType == "image") index[row.id] = &row;

  std::size_t adopted = 0, left = 0;
  for (auto& e : board.elements) {
    auto* image = e.get_if<model::ImageElement>();
    if (!image) continue;
    auto it = index.find(image->id);
    const CloudElementSrc* row = it == index.end() ? nullptr : it->second;
    if (is_bare_file_name(image->src)) {
      auto path = row ? cloud_path_for_local_name(&row->data, image->src, "src") : std::nullopt;
      if (path) {
        image->src = std::move(*path);
        ++adopted;
      } else {
        ++left;
      }
    }
    // Counted apart from the src: an image with two bare names whose row has a fitting path only
    // for the src adds one to adopted and one to left.
    if (image->thumbnailSrc && is_bare_file_name(*image->thumbnailSrc)) {
      auto path = row ? cloud_path_for_local_name(&row->data, *image->thumbnailSrc, "thumbnailSrc") : std::nullopt;
      if (path) {
        image->thumbnailSrc = std::move(*path);
        ++adopted;
      } else {
        ++left;
      }
    }
  }
  log::info(kSyncLog, "Legacy src reconcile for board {}: {} adopted, {} left to upload", board.board.id, adopted,
            left);
  return adopted;
}

}  // namespace quenza::cloud::sync
