/*
 * Reads and writes a board's metadata together with its nested settings and background colours.
 * Each record has a field table whose codes select the member inside the read callback, and the
 * nested records are read by the same overload set, from Board through BoardSettings to
 * BackgroundColors. The writers follow the same nesting and put keys out in table order. A new
 * field therefore needs its struct member, table entry, read case and write line changed together.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

constexpr json::FieldSpec kBackgroundFields[] = {{"light", false, 0}, {"dark", false, 1}};
// No key is required in the object form, but the positional form needs both items, here as in the
// settings below.
constexpr json::RecordSpec kBackgroundSpec{"struct BackgroundColors", kBackgroundFields, 2,
                                           "struct BackgroundColors with 2 elements"};

constexpr json::FieldSpec kSettingsFields[] = {
    {"backgroundColor", false, 0}, {"defaultNoteColor", false, 1}, {"defaultTodoColor", false, 2}};
constexpr json::RecordSpec kSettingsSpec{"struct BoardSettings", kSettingsFields, 3,
                                         "struct BoardSettings with 3 elements"};

// These codes link the table to the switch in the Board reader. They stand in table order, though
// the switch depends on the code and not on the position.
enum BoardField : int {
  kBId,
  kBName,
  kBCreatedAt,
  kBUpdatedAt,
  kBSettings,
  kBParentId,
  kBIsCollapsed,
  kBSyncVersion,
  kBSynced,
  kBCloudId,
  kBUserId,
  kBIsTemplate,
  kBSortKey,
  kBPlacementPending,
};

// Only the first four keys are required. A board without syncVersion or synced keeps the struct
// defaults, 1 and false. In the positional form 14 fields less 3 optional ones gives a minimum of
// 11, so the shortest array ends with userId.
constexpr json::FieldSpec kBoardFields[] = {
    {"id", true, kBId},
    {"name", true, kBName},
    {"createdAt", true, kBCreatedAt},
    {"updatedAt", true, kBUpdatedAt},
    {"settings", false, kBSettings},
    {"parentId", false, kBParentId},
    {"isCollapsed", false, kBIsCollapsed},
    {"syncVersion", false, kBSyncVersion},
    {"synced", false, kBSynced},
    {"cloudId", false, kBCloudId},
    {"userId", false, kBUserId},
    {"isTemplate", false, kBIsTemplate},
    {"sortKey", false, kBSortKey},
    {"placementPending", false, kBPlacementPending},
};
// The positional form may leave off the last three items.
constexpr json::RecordSpec kBoardSpec{"struct Board", kBoardFields, 11,
                                      "struct Board with 14 elements"};

}  // namespace

bool read(const Node& n, BackgroundColors& out, ReadContext& ctx) {
  return json::read_record(n, kBackgroundSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    return read_opt_string(v, f.code == 0 ? out.light : out.dark, ctx);
  });
}

bool read(const Node& n, BoardSettings& out, ReadContext& ctx) {
  return json::read_record(n, kSettingsSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0:
        // Null and an empty object differ: null leaves no colour record, while {} leaves one with
        // neither colour set.
        if (v.is_null()) {
          out.backgroundColor.reset();
          return true;
        }
        return read(v, out.backgroundColor.emplace(), ctx);
      case 1: return read_opt_string(v, out.defaultNoteColor, ctx);
      default: return read_opt_string(v, out.defaultTodoColor, ctx);
    }
  });
}

bool read(const Node& n, Board& out, ReadContext& ctx) {
  return json::read_record(n, kBoardSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kBId: return read_string(v, out.id, ctx);
      case kBName: return read_string(v, out.name, ctx);
      case kBCreatedAt: return read_string(v, out.createdAt, ctx);
      case kBUpdatedAt: return read_string(v, out.updatedAt, ctx);
      case kBSettings:
        if (v.is_null()) {
          out.settings.reset();
          return true;
        }
        // emplace starts from a fresh record, so settings held by a reused Board cannot leak into
        // the new value.
        return read(v, out.settings.emplace(), ctx);
      case kBParentId: return read_opt_string(v, out.parentId, ctx);
      case kBIsCollapsed: return read_opt_bool(v, out.isCollapsed, ctx);
      case kBSyncVersion: return read_i32(v, out.syncVersion, ctx);
      case kBSynced: return read_bool(v, out.synced, ctx);
      case kBCloudId: return read_opt_string(v, out.cloudId, ctx);
      case kBUserId: return read_opt_string(v, out.userId, ctx);
      case kBIsTemplate: return read_opt_bool(v, out.isTemplate, ctx);
      case kBSortKey: return read_opt_string(v, out.sortKey, ctx);
      // The default case stands for placementPending. A field added to the table without its own
      // case would land here and be read as an optional bool into that member.
      default: return read_opt_bool(v, out.placementPending, ctx);
    }
  });
}

template <class W>
void write(W& w, const BackgroundColors& v) {
  w.begin_object();
  write_opt(w, "light", v.light);
  write_opt(w, "dark", v.dark);
  w.end_object();
}

template <class W>
void write(W& w, const BoardSettings& v) {
  w.begin_object();
  // The key is written only together with its value, since a key with nothing after it would break
  // the object.
  if (v.backgroundColor) {
    w.key("backgroundColor");
    write(w, *v.backgroundColor);
  }
  write_opt(w, "defaultNoteColor", v.defaultNoteColor);
  write_opt(w, "defaultTodoColor", v.defaultTodoColor);
  w.end_object();
}

template <class W>
void write(W& w, const Board& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("name");
  w.string(v.name);
  w.key("createdAt");
  w.string(v.createdAt);
  w.key("updatedAt");
  w.string(v.updatedAt);
  // Settings that are present but empty are still written as an object, so {} survives a round
  // trip, whereas a null that was read comes back as a missing key.
  if (v.settings) {
    w.key("settings");
    write(w, *v.settings);
  }
  write_opt(w, "parentId", v.parentId);
  write_opt(w, "isCollapsed", v.isCollapsed);
  // Written unconditionally, as is synced, so a board read without these keys gains syncVersion 1
  // and synced false when saved.
  w.key("syncVersion");
  w.integer(v.syncVersion);
  w.key("synced");
  w.boolean(v.synced);
  write_opt(w, "cloudId", v.cloudId);
  write_opt(w, "userId", v.userId);
  write_opt(w, "isTemplate", v.isTemplate);
  write_opt(w, "sortKey", v.sortKey);
  write_opt(w, "placementPending", v.placementPending);
  w.end_object();
}

QUENZA_CODEC_WRITERS(BackgroundColors);
QUENZA_CODEC_WRITERS(BoardSettings);
QUENZA_CODEC_WRITERS(Board);

}  // namespace quenza::model::codec
