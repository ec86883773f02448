/*
 * Reads and writes the root of boards.json: the boards, the migration history and the per-board
 * baselines. Records with fixed keys go through field tables, while the baselines need a loop of
 * their own because their keys are board ids. Reading fills in defaults for what is missing, and
 * writing drops the optional parts that are absent, so a file may come back with a slightly
 * different set of keys.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

constexpr json::FieldSpec kMigrationFields[] = {
    {"from", true, 0}, {"to", true, 1}, {"timestamp", true, 2}, {"success", true, 3}};
constexpr json::RecordSpec kMigrationSpec{"struct MigrationRecord", kMigrationFields, 4,
                                          "struct MigrationRecord with 4 elements"};

constexpr json::FieldSpec kBaselineFields[] = {{"name", true, 0}, {"parentId", false, 1}};
// One item is enough in the positional form: an array with just a name gives a baseline without a
// parentId.
constexpr json::RecordSpec kBaselineSpec{"struct CloudMetadataBaseline", kBaselineFields, 1,
                                         "struct CloudMetadataBaseline with 2 elements"};

constexpr json::FieldSpec kListFields[] = {
    {"version", false, 0},
    {"boards", true, 1},
    {"lastMigration", false, 2},
    {"migrationHistory", false, 3},
    {"cloudMetadataBaselines", false, 4},
};
// The positional form needs 2 items, version and boards, even though an object may leave version
// out and keep the struct's default.
constexpr json::RecordSpec kListSpec{"struct BoardList", kListFields, 2,
                                     "struct BoardList with 5 elements"};

bool read_baselines(const Node& v, std::map<std::string, CloudMetadataBaseline>& out,
                    ReadContext& ctx) {
  // Null is rejected here as well, unlike for migrationHistory, where it means absent. Leaving the
  // key out is how a file says there are no baselines.
  if (!v.is_object()) return ctx.invalid_type(v, "a map");
  out.clear();
  for (const Member& m : v.object()) {
    // A board id given twice is no error: the later entry wins.
    CloudMetadataBaseline b;
    // Adding the key on the way out ties the error to the board id whose baseline failed. The
    // entry is stored only after a full read, so a half-read baseline never enters the map.
    if (!read(m.value, b, ctx)) return ctx.at_key(m.key);
    out.insert_or_assign(std::string(m.key), std::move(b));
  }
  return true;
}

}  // namespace

bool read(const Node& n, MigrationRecord& out, ReadContext& ctx) {
  return json::read_record(n, kMigrationSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return read_string(v, out.from, ctx);
      case 1: return read_string(v, out.to, ctx);
      case 2: return read_string(v, out.timestamp, ctx);
      default: return read_bool(v, out.success, ctx);
    }
  });
}

bool read(const Node& n, CloudMetadataBaseline& out, ReadContext& ctx) {
  return json::read_record(n, kBaselineSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    if (f.code == 0) return read_string(v, out.name, ctx);
    return read_opt_string(v, out.parentId, ctx);
  });
}

bool read(const Node& n, BoardList& out, ReadContext& ctx) {
  return json::read_record(n, kListSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return read_string(v, out.version, ctx);
      case 1: return read(v, out.boards, ctx);
      case 2: return read_opt_string(v, out.lastMigration, ctx);
      case 3:
        // Null gives no history at all, while an empty array gives a history with no records; the
        // writer keeps the two apart.
        if (v.is_null()) {
          out.migrationHistory.reset();
          return true;
        }
        return read(v, out.migrationHistory.emplace(), ctx);
      default: return read_baselines(v, out.cloudMetadataBaselines, ctx);
    }
  });
}

template <class W>
void write(W& w, const MigrationRecord& v) {
  w.begin_object();
  w.key("from");
  w.string(v.from);
  w.key("to");
  w.string(v.to);
  w.key("timestamp");
  w.string(v.timestamp);
  w.key("success");
  w.boolean(v.success);
  w.end_object();
}

template <class W>
void write(W& w, const CloudMetadataBaseline& v) {
  w.begin_object();
  w.key("name");
  w.string(v.name);
  write_opt(w, "parentId", v.parentId);
  w.end_object();
}

template <class W>
void write(W& w, const BoardList& v) {
  w.begin_object();
  w.key("version");
  w.string(v.version);
  w.key("boards");
  write(w, v.boards);
  write_opt(w, "lastMigration", v.lastMigration);
  if (v.migrationHistory) {
    w.key("migrationHistory");
    write(w, *v.migrationHistory);
  }
  // An empty map is left out, so a file that had an empty object here loses the key when it is
  // saved.
  if (!v.cloudMetadataBaselines.empty()) {
    w.key("cloudMetadataBaselines");
    w.begin_object();
    // The map yields ids in sorted order, whatever order the file had them in: b10 comes before
    // b2, because the character 1 sorts before 2.
    for (const auto& [id, baseline] : v.cloudMetadataBaselines) {
      w.key(id);
      write(w, baseline);
    }
    w.end_object();
  }
  w.end_object();
}

QUENZA_CODEC_WRITERS(MigrationRecord);
QUENZA_CODEC_WRITERS(CloudMetadataBaseline);
QUENZA_CODEC_WRITERS(BoardList);

}  // namespace quenza::model::codec
