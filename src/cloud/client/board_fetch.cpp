/*
 * Downloads one board by reading its row on a second thread while the calling thread pages through
 * its elements. Each page goes through read_cloud_elements, which parses strictly and has read_row
 * map every key to a field before converting it. The two results are then judged in a fixed order:
 * a failed board request first, then a missing board, then a failed listing. Elements are handed
 * out only if their number equals the total the backend reported.
 */
#include "cloud/client/board_fetch.h"

#include <future>

#include "cloud/client/paged_listing.h"
#include "json/json.h"
#include "logging/format.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "security/security.h"

namespace quenza::cloud {
namespace {

// Indexes the seen flags in read_row, so kCount must stay last to give that array its size.
enum Field { kId, kBoardId, kUserId, kType, kX, kY, kW, kH, kRot, kZ, kData, kLocked, kSync, kCreated, kUpdated, kCount };

// Both spellings of a key lead to the same field, which is what lets read_row notice "boardId" and
// "board_id" in one row as a duplicate. Unknown keys give -1.
int field_of(std::string_view key) {
  struct Name { std::string_view key; int field; };
  static constexpr Name names[] = {
      {"id", kId}, {"boardId", kBoardId}, {"board_id", kBoardId}, {"userId", kUserId}, {"user_id", kUserId},
      {"elementType", kType}, {"element_type", kType}, {"x", kX}, {"y", kY}, {"width", kW}, {"height", kH},
      {"rotation", kRot}, {"zIndex", kZ}, {"z_index", kZ}, {"data", kData}, {"locked", kLocked},
      {"syncVersion", kSync}, {"sync_version", kSync}, {"createdAt", kCreated}, {"created_at", kCreated},
      {"updatedAt", kUpdated}, {"updated_at", kUpdated}};
  for (const auto& n : names)
    if (n.key == key) return n.field;
  return -1;
}

// Converts one row, or refuses it with its position and the reason. Keys may come in any order, so
// required ones are checked after the loop.
Result<CloudElement> read_row(const json::Node& row, std::size_t index) {
  auto refuse = [&](std::string_view why) { return fail(format("element {}: {}", index, why)); };
  if (!row.is_object()) return refuse("not an object");
  CloudElement e;
  bool seen[kCount] = {};
  for (const auto& m : row.object()) {
    int f = field_of(m.key);
    // Columns that CloudElement doesn't hold, such as deleted_at, arrive because the query selects
    // everything. Skipping them also lets the table gain columns without breaking the read.
    if (f < 0) continue;
    if (seen[f]) return refuse(format("key {} given twice", m.key));
    seen[f] = true;
    const json::Node& v = m.value;
    // The two helpers write to the field only when the kind matches; their false result becomes
    // the "wrong type" refusal below the switch.
    auto text = [&](std::string& out) {
      if (!v.is_string()) return false;
      out = std::string(v.string());
      return true;
    };
    auto number = [&](double& out) {
      if (!v.is_number()) return false;
      out = v.number();
      return true;
    };
    bool good = true;
    switch (f) {
      case kId: good = text(e.id); break;
      case kBoardId: good = text(e.boardId); break;
      case kUserId: good = text(e.userId); break;
      case kType: good = text(e.elementType); break;
      case kX: good = number(e.x); break;
      case kY: good = number(e.y); break;
      case kW: good = number(e.width); break;
      case kH: good = number(e.height); break;
      case kRot: good = number(e.rotation); break;
      case kZ:
        // Range is checked before the narrowing cast, so 3000000000 is refused instead of wrapping
        // to a negative order.
        good = v.kind == json::Kind::Int && v.i >= INT32_MIN && v.i <= INT32_MAX;
        if (good) e.zIndex = static_cast<std::int32_t>(v.i);
        break;
      // Takes whatever JSON value is there, null included; only the key itself is required.
      case kData: e.data = json::to_boost(v); break;
      case kLocked:
        good = v.kind == json::Kind::Bool;
        if (good) e.locked = v.boolean;
        break;
      case kSync:
        good = v.kind == json::Kind::Int;
        if (good) e.syncVersion = v.i;
        break;
      case kCreated:
      case kUpdated: {
        auto& out = f == kCreated ? e.createdAt : e.updatedAt;
        // A null timestamp counts as absent: the optional stays empty and the row is still
        // accepted.
        if (v.is_null()) break;
        good = v.is_string();
        if (good) out = std::string(v.string());
        break;
      }
    }
    if (!good) return refuse(format("{} has the wrong type", m.key));
  }
  // Rotation, locked, the sync version and both timestamps are missing from this list on purpose
  // of their defaults: a row without them keeps 0, false, 0 and empty.
  for (int f : {kId, kBoardId, kUserId, kType, kX, kY, kW, kH, kZ, kData})
    if (!seen[f]) return refuse("a required key is missing");
  return e;
}

}  // namespace

Result<std::vector<CloudElement>> read_cloud_elements(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::move(doc).error();
  const json::Node& root = doc->root();
  if (!root.is_array()) return fail("not a JSON array");
  std::vector<CloudElement> out;
  out.reserve(root.size);
  std::size_t i = 0;
  for (const auto& row : root.array()) {
    // The index starts at 0 for each text, so in a paged fetch an error names the position within
    // its page, not within the board.
    auto e = read_row(row, i++);
    if (!e) return std::move(e).error();
    out.push_back(std::move(*e));
  }
  return out;
}

// An empty optional is a successful answer meaning no such board; failures come back as
// CloudError.
CloudResult<std::optional<CloudBoardData>> fetch_board_data(const CloudClient& client,
                                                            std::string_view access_token,
                                                            std::string_view board_id) {
  // The id is joined into both query strings as it stands, so it has to be checked before either
  // is built.
  if (auto valid = security::validate_id(board_id, "board"); !valid) return CloudError::unknown(valid.message());
  const std::string id(board_id);
  // The task below holds this request by reference. The future is declared later and so destroyed
  // first, and a future from std::async waits for its task, so the request outlives the thread
  // even if listing throws.
  HttpRequest board_request = rest_request(client, "GET", "/boards?id=eq." + id + "&select=*", access_token);
  // The board row travels while the element pages are read.
  auto board_answer = std::async(std::launch::async, [&client, &board_request] {
    return send_request(client.http, board_request, "fetching board");
  });

  std::vector<CloudElement> elements;
  // Many elements can share a z_index. Adding the id makes the order total, so rows with equal
  // z_index don't change places between pages and get repeated or skipped.
  PagedQuery query{client.project_url + "/rest/v1/elements?board_id=eq." + id +
                     "&deleted_at=is.null&select=*&order=z_index.asc,id.asc",
                 "board elements"};
  // Runs for each page body, appends its rows in arrival order and returns how many there were. It
  // adds to elements without a lock, so pages must be delivered one at a time.
  auto listed = list_paged(client, access_token, query, [&](std::string_view body) -> Result<std::size_t> {
    auto rows = read_cloud_elements(body);
    if (!rows) return std::move(rows).error();
    std::size_t n = rows->size();
    // While nothing is held yet the page's vector is taken over whole; later pages are moved in
    // element by element.
    if (elements.empty()) {
      elements = std::move(*rows);
    } else {
      for (auto& e : *rows) elements.push_back(std::move(e));
    }
    return n;
  });

  // Waits for the board row and judges it before looking at listed, so a board error wins when
  // both requests failed.
  auto board = board_answer.get();
  if (!board) return std::move(board).error();
  HttpResponse& br = board->response;
  if (br.status < 200 || br.status > 299) {
    log::error(kClientLog, "Fetch board failed: {} - {}", br.status, br.body);
    return cloud_error_from_status(br.status, std::move(br.body));
  }
  auto rows = model::from_text<std::vector<model::CloudBoard>>(br.body);
  if (!rows) return CloudError::unknown(format("Failed to parse board response: {}", rows.message()));
  // Returns before the listing is examined: for a board that doesn't exist, a listing error no
  // longer matters.
  if (rows->empty()) return std::optional<CloudBoardData>();

  if (!listed) {
    // Rewords the shared lister's errors for this caller. "Failed to parse board elements
    // response: not a JSON array" becomes "Failed to parse elements response: not a JSON array",
    // and network errors gain the step they happened in.
    CloudError e = std::move(listed).error();
    if (e.kind == CloudErrorKind::Network) e.message = "fetching elements: " + e.message;
    if (e.kind == CloudErrorKind::Unknown && e.message.starts_with("Failed to parse board elements response: "))
      e.message = "Failed to parse elements response: " +
                  e.message.substr(std::string_view("Failed to parse board elements response: ").size());
    return e;
  }
  // A pull that took part of a board would overwrite the local board with it.
  if (!listed->complete || listed->total != std::optional<std::uint64_t>(elements.size()))
    return CloudError::unknown(format("Fetched {} elements of board {}, but the backend gave no count that they "
                                      "add up to; refusing a possibly partial board",
                                      elements.size(), id));
  // Getting here means the total was known and matched. A total of 250 with 200 elements read is
  // refused above, and so is a missing total, because an empty optional equals no size.
  log::info(kClientLog, "Downloaded board data: board_id={}, elements={}", id, elements.size());
  return std::optional<CloudBoardData>(CloudBoardData{std::move(rows->front()), std::move(elements)});
}

}  // namespace quenza::cloud
