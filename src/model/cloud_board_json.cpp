// Backend rows come with snake_case column names or, through some queries,
// camelCase ones; both spellings of a key count as one key.
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

// Codes that tie each table entry to its case in the reader. Both spellings of a column share one
// code, so the switch never has to know which one the row used.
enum CloudField : int {
  kCId,
  kCName,
  kCUserId,
  kCParentId,
  kCCloudId,
  kCSyncVersion,
  kCUpdatedAt,
  kCPanX,
  kCPanY,
  kCZoom,
  kCSortKey,
  kCIsTemplate,
  kCSynced,
};

// The fourth value is the snake_case spelling; id, name, zoom and synced have none because they
// are the same in both styles. Unlike a local board, a row must carry syncVersion, so a missing
// one is not taken as the struct's default of 0.
constexpr json::FieldSpec kCloudFields[] = {
    {"id", true, kCId},
    {"name", true, kCName},
    {"userId", false, kCUserId, "user_id"},
    {"parentId", false, kCParentId, "parent_id"},
    {"cloudId", false, kCCloudId, "cloud_id"},
    {"syncVersion", true, kCSyncVersion, "sync_version"},
    {"updatedAt", true, kCUpdatedAt, "updated_at"},
    {"panX", false, kCPanX, "pan_x"},
    {"panY", false, kCPanY, "pan_y"},
    {"zoom", false, kCZoom},
    {"sortKey", false, kCSortKey, "sort_key"},
    {"isTemplate", false, kCIsTemplate, "is_template"},
    {"synced", false, kCSynced},
};
// With 13 fields and a minimum of 12, a positional row may omit only synced, which then stays
// false.
constexpr json::RecordSpec kCloudSpec{"struct CloudBoard", kCloudFields, 12,
                                      "struct CloudBoard with 13 elements"};

constexpr json::FieldSpec kIdRowFields[] = {{"id", true, 0}};
// The only field is required, so an array must hold exactly the id to be of use.
constexpr json::RecordSpec kIdRowSpec{"struct BoardIdRow", kIdRowFields, 1,
                                      "struct BoardIdRow with 1 element"};

}  // namespace

bool read(const Node& n, CloudBoard& out, ReadContext& ctx) {
  return json::read_record(n, kCloudSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kCId: return read_string(v, out.id, ctx);
      case kCName: return read_string(v, out.name, ctx);
      case kCUserId: return read_opt_string(v, out.userId, ctx);
      case kCParentId: return read_opt_string(v, out.parentId, ctx);
      case kCCloudId: return read_opt_string(v, out.cloudId, ctx);
      case kCSyncVersion: return read_i32(v, out.syncVersion, ctx);
      case kCUpdatedAt: return read_string(v, out.updatedAt, ctx);
      case kCPanX: return read_opt_f64(v, out.panX, ctx);
      case kCPanY: return read_opt_f64(v, out.panY, ctx);
      case kCZoom: return read_opt_f64(v, out.zoom, ctx);
      case kCSortKey: return read_opt_string(v, out.sortKey, ctx);
      case kCIsTemplate: return read_opt_bool(v, out.isTemplate, ctx);
      // The default case is synced, so a new code needs a case of its own above it.
      default: return read_bool(v, out.synced, ctx);
    }
  });
}

bool read(const Node& n, BoardIdRow& out, ReadContext& ctx) {
  // The table has a single entry, so the callback needs no field code to know where the value
  // goes.
  return json::read_record(n, kIdRowSpec, ctx, [&](const json::FieldSpec&, const Node& v) {
    return read_string(v, out.id, ctx);
  });
}

// Rows are written with camelCase keys, in declaration order.
template <class W>
void write(W& w, const CloudBoard& v) {
  // A row read with user_id comes out with userId: the spelling it arrived in is not kept. The
  // version, update time and synced flag are written even when they hold their defaults, while the
  // optional columns go through write_opt.
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("name");
  w.string(v.name);
  write_opt(w, "userId", v.userId);
  write_opt(w, "parentId", v.parentId);
  write_opt(w, "cloudId", v.cloudId);
  w.key("syncVersion");
  w.integer(v.syncVersion);
  w.key("updatedAt");
  w.string(v.updatedAt);
  write_opt(w, "panX", v.panX);
  write_opt(w, "panY", v.panY);
  write_opt(w, "zoom", v.zoom);
  write_opt(w, "sortKey", v.sortKey);
  write_opt(w, "isTemplate", v.isTemplate);
  w.key("synced");
  w.boolean(v.synced);
  w.end_object();
}

template <class W>
void write(W& w, const BoardIdRow& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.end_object();
}

QUENZA_CODEC_WRITERS(CloudBoard);
QUENZA_CODEC_WRITERS(BoardIdRow);

}  // namespace quenza::model::codec
