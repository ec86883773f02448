/*
 * Parses snapshot rows from the backend and writes them back out for the page. Two field tables
 * drive the reading, one for list entries and one for a full snapshot, and both share one set of
 * field codes. A full snapshot is parsed twice: the typed pass checks the row and fills its
 * strings, then a lossless pass supplies the payload text. The writers emit that text unchanged,
 * so the payload is never converted to numbers or strings on the way.
 */
#include "cloud/snapshots/snapshot_records.h"

#include "json/json.h"
#include "json/read_text.h"

namespace quenza::cloud::snapshots {
namespace {

using json::FieldSpec;
using json::Node;
using json::ReadContext;
using json::RecordSpec;

// Shared by both tables, so a code means the same field in each; kPayload occurs only in the
// detail table, the hash and the counts only in the summary table.
enum Field : int { kId, kBoardId, kCreatedAt, kExpiresAt, kContentHash, kElementCount, kImageCount, kPayload };

// The fourth value, where given, is the second accepted spelling of the key. The counts are the
// only optional fields.
constexpr FieldSpec kSummaryFields[] = {
    {"id", true, kId},
    {"boardId", true, kBoardId, "board_id"},
    {"createdAt", true, kCreatedAt, "created_at"},
    {"expiresAt", true, kExpiresAt, "expires_at"},
    {"contentHash", true, kContentHash, "content_hash"},
    {"elementCount", false, kElementCount, "element_count"},
    {"imageCount", false, kImageCount, "image_count"},
};
// The 5 counts the required fields, while the text speaks of all 7; a change to the table has to
// be carried into both.
constexpr RecordSpec kSummarySpec{"struct BoardSnapshotSummary", kSummaryFields, 5,
                                  "struct BoardSnapshotSummary with 7 elements"};

constexpr FieldSpec kDetailFields[] = {
    {"id", true, kId},
    {"boardId", true, kBoardId, "board_id"},
    {"createdAt", true, kCreatedAt, "created_at"},
    {"expiresAt", true, kExpiresAt, "expires_at"},
    {"payload", true, kPayload},
};
constexpr RecordSpec kDetailSpec{"struct BoardSnapshotDetail", kDetailFields, 5,
                                 "struct BoardSnapshotDetail with 5 elements"};

bool read(const Node& n, BoardSnapshotSummary& out, ReadContext& ctx) {
  return json::read_object(n, kSummarySpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kId: return json::read_string(v, out.id, ctx);
      case kBoardId: return json::read_string(v, out.boardId, ctx);
      case kCreatedAt: return json::read_string(v, out.createdAt, ctx);
      case kExpiresAt: return json::read_string(v, out.expiresAt, ctx);
      case kContentHash: return json::read_string(v, out.contentHash, ctx);
      // Null succeeds without touching the field, so a null count keeps the default of 0, just as
      // an absent one does.
      case kElementCount: return v.is_null() || json::read_i64(v, out.elementCount, ctx);
      default: return v.is_null() || json::read_i64(v, out.imageCount, ctx);
    }
  });
}

// `payload` is checked for presence here and copied from the lossless tree
// afterwards, so that its numbers keep the literals they came with.
bool read(const Node& n, BoardSnapshotDetail& out, ReadContext& ctx) {
  return json::read_object(n, kDetailSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kId: return json::read_string(v, out.id, ctx);
      case kBoardId: return json::read_string(v, out.boardId, ctx);
      case kCreatedAt: return json::read_string(v, out.createdAt, ctx);
      case kExpiresAt: return json::read_string(v, out.expiresAt, ctx);
      // Reached for `payload`: any value is accepted here, null included, and `out.payload` stays
      // empty until read_snapshot_details fills it.
      default: return true;
    }
  });
}

// The lambda picks the `read` overload by row type, so a new record type needs only its own
// overload.
template <class T>
Result<std::vector<T>> read_rows(std::string_view text) {
  return json::read_list_text<T>(text, [](const Node& n, T& row, ReadContext& c) { return read(n, row, c); });
}

}  // namespace

Result<std::vector<BoardSnapshotSummary>> read_snapshot_summaries(std::string_view text) {
  return read_rows<BoardSnapshotSummary>(text);
}
Result<std::vector<BoardSnapshotDetail>> read_snapshot_details(std::string_view text) {
  auto rows = read_rows<BoardSnapshotDetail>(text);
  // The typed pass comes first, so malformed rows fail with its error and the loop below can count
  // on a list of valid rows.
  if (!rows) return rows;
  auto exact = json::parse_lossless(text);
  if (!exact) return std::move(exact).error();
  // Rows are paired with lossless items by index, which works because both passes read the same
  // text in the same order. Dropping or sorting rows before this loop would attach payloads to the
  // wrong snapshots.
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const json::LosslessValue* payload = exact->items[i].find("payload");
    (*rows)[i].payload = payload ? json::to_reader_text(*payload) : "null";
  }
  return rows;
}

// Key order is fixed by the calls below, and no rows give an empty array.
std::string to_json(const std::vector<BoardSnapshotSummary>& rows) {
  json::Writer w;
  w.begin_array();
  for (const auto& r : rows) {
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("boardId");
    w.string(r.boardId);
    w.key("createdAt");
    w.string(r.createdAt);
    w.key("expiresAt");
    w.string(r.expiresAt);
    w.key("contentHash");
    w.string(r.contentHash);
    w.key("elementCount");
    w.integer(r.elementCount);
    w.key("imageCount");
    w.integer(r.imageCount);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string to_json(const BoardSnapshotDetail& d) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(d.id);
  w.key("boardId");
  w.string(d.boardId);
  w.key("createdAt");
  w.string(d.createdAt);
  w.key("expiresAt");
  w.string(d.expiresAt);
  w.key("payload");
  // The payload is JSON text already; written with string() it would reach the page as one quoted
  // string instead of a value.
  w.raw_value(d.payload);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::snapshots
