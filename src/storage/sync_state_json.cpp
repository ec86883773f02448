// The JSON form of sync-state.json, read strictly (a repeated key anywhere
// refuses the file) and written in one fixed member order.
#include "json/json.h"
#include "storage/sync_state.h"

namespace quenza::storage {
namespace {

using json::FieldSpec;
using json::Kind;
using json::Member;
using json::Node;
using json::ReadContext;
using json::RecordSpec;

// The last number in each row is the code that read_operation switches on, so a row and its case
// must change together.
constexpr FieldSpec kOperationFields[] = {{"operationType", true, 0},
                                          {"targetType", true, 1},
                                          {"targetId", true, 2},
                                          {"queuedAt", true, 3},
                                          {"boardId", false, 4}};
constexpr RecordSpec kOperationSpec{"struct PendingOperation", kOperationFields, 4,
                                    "struct PendingOperation with 5 elements"};

// The codes here select the cases in read_state: "lastSyncAt" has code 2 and is read by case 2. A
// new member needs a row, a case and a line in serialize_sync_state, or it is lost on the next
// rewrite.
constexpr FieldSpec kStateFields[] = {
    {"userId", false, 0},
    {"deviceId", true, 1},
    {"lastSyncAt", false, 2},
    {"pendingOperations", false, 3},
    {"autoDeleteOrphanedBoards", false, 4},
    {"lastPullWatermark", false, 5},
    {"cloudDetachedBoardIds", false, 6},
    {"boardMetadataFailureCounts", false, 7},
    {"boardMetadataUnparseableCounts", false, 8},
    {"pendingBoardMetadataRefresh", false, 9},
    {"quarantinedBoardIds", false, 10},
    {"boardOrderAdopted", false, 11},
};
constexpr RecordSpec kStateSpec{"struct SyncState", kStateFields, 2,
                                "struct SyncState with 12 elements"};

bool read_operation(const Node& n, PendingOperation& out, ReadContext& ctx) {
  return json::read_record(n, kOperationSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return json::read_string(v, out.operationType, ctx);
      case 1: return json::read_string(v, out.targetType, ctx);
      case 2: return json::read_string(v, out.targetId, ctx);
      case 3: return json::read_string(v, out.queuedAt, ctx);
      // The default stands for code 4, boardId. A further field without its own case would be read
      // into boardId.
      default: return json::read_opt_string(v, out.boardId, ctx);
    }
  });
}

bool read_u32(const Node& v, std::uint32_t& out, ReadContext& ctx) {
  if (v.kind == Kind::Int) {
    // The range is checked before the cast, which would otherwise wrap: -1 would become 4294967295
    // and 4294967296 would become 0.
    if (v.i < 0 || v.i > 4294967295LL) return ctx.invalid_value(v, "u32");
    out = static_cast<std::uint32_t>(v.i);
    return true;
  }
  // Whole numbers held in the other integer kinds are reported as a bad value; anything else, such
  // as a string, is reported as a bad type.
  if (v.kind == Kind::UInt || v.kind == Kind::BigInt) return ctx.invalid_value(v, "u32");
  return ctx.invalid_type(v, "u32");
}

bool read_counts(const Node& v, std::map<std::string, std::uint32_t>& out, ReadContext& ctx) {
  if (!v.is_object()) return ctx.invalid_type(v, "a map");
  out.clear();
  for (const Member& m : v.object()) {
    std::uint32_t count = 0;
    // The key is added to the error, so the message can point to the entry whose count was
    // refused.
    if (!read_u32(m.value, count, ctx)) return ctx.at_key(m.key);
    // emplace keeps the first entry and reports false for a repeat, which turns a repeated key
    // into an error instead of a silently ignored count.
    if (!out.emplace(std::string(m.key), count).second)
      return ctx.fail("duplicate key `" + std::string(m.key) + "`");
  }
  return true;
}

bool read_state(const Node& n, SyncState& out, ReadContext& ctx) {
  // Checked here because n.object() on the next line needs an object.
  if (!n.is_object()) return ctx.invalid_type(n, kStateSpec.name);
  return json::read_members(n.object(), kStateSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return json::read_opt_string(v, out.userId, ctx);
      case 1: return json::read_string(v, out.deviceId, ctx);
      case 2: return json::read_opt_string(v, out.lastSyncAt, ctx);
      // Each list item goes through read_operation, so one bad operation refuses the whole state.
      case 3: return json::read_list(v, out.pendingOperations, ctx, read_operation);
      case 4: return json::read_bool(v, out.autoDeleteOrphanedBoards, ctx);
      case 5: return json::read_opt_string(v, out.lastPullWatermark, ctx);
      case 6: return json::read_string_list(v, out.cloudDetachedBoardIds, ctx);
      case 7: return read_counts(v, out.boardMetadataFailureCounts, ctx);
      case 8: return read_counts(v, out.boardMetadataUnparseableCounts, ctx);
      case 9: return read_counts(v, out.pendingBoardMetadataRefresh, ctx);
      case 10: return json::read_string_list(v, out.quarantinedBoardIds, ctx);
      default: return json::read_bool(v, out.boardOrderAdopted, ctx);
    }
  });
}

// An unset value leaves its key out instead of writing null. A value that is set but empty is
// still written, so the two stay distinct.
void write_opt(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  w.key(key);
  w.string(*v);
}

// An empty list is left out; reading the file back gives the same empty list, as that is the
// member's default.
void write_list(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

// std::map iterates in key order, so equal counts give the same text whatever order they were
// added in. A count of zero is still written.
void write_counts(json::Writer& w, std::string_view key,
                  const std::map<std::string, std::uint32_t>& counts) {
  if (counts.empty()) return;
  w.key(key);
  w.begin_object();
  for (const auto& [id, n] : counts) {
    w.key(id);
    w.uinteger(n);
  }
  w.end_object();
}

}  // namespace

Result<SyncState> parse_sync_state(std::string_view text) {
  json::Document doc = TRY(json::parse_strict(text));
  // Starts from the defaults, so an absent optional member keeps its own: autoDeleteOrphanedBoards
  // stays false and the lists stay empty. On a failed read the partly filled state is dropped.
  SyncState out;
  ReadContext ctx;
  if (!read_state(doc.root(), out, ctx)) return ctx.error();
  return out;
}

std::string serialize_sync_state(const SyncState& s, bool pretty) {
  json::Writer w(pretty, 256 + s.pendingOperations.size() * 200);
  w.begin_object();
  write_opt(w, "userId", s.userId);
  w.key("deviceId");
  w.string(s.deviceId);
  write_opt(w, "lastSyncAt", s.lastSyncAt);
  // Written even when empty, unlike the lists that go through write_list, so a reader of the text
  // finds an array here. The two flags are likewise written when false.
  w.key("pendingOperations");
  w.begin_array();
  for (const auto& op : s.pendingOperations) {
    w.begin_object();
    w.key("operationType");
    w.string(op.operationType);
    w.key("targetType");
    w.string(op.targetType);
    w.key("targetId");
    w.string(op.targetId);
    w.key("queuedAt");
    w.string(op.queuedAt);
    // Left out for an operation without a board, which matches boardId being the one optional
    // field in kOperationFields.
    write_opt(w, "boardId", op.boardId);
    w.end_object();
  }
  w.end_array();
  w.key("autoDeleteOrphanedBoards");
  w.boolean(s.autoDeleteOrphanedBoards);
  write_opt(w, "lastPullWatermark", s.lastPullWatermark);
  // From here on the calls keep the member order of SyncState; moving one changes the layout of
  // the file, though not what parse_sync_state reads from it.
  write_list(w, "cloudDetachedBoardIds", s.cloudDetachedBoardIds);
  write_counts(w, "boardMetadataFailureCounts", s.boardMetadataFailureCounts);
  write_counts(w, "boardMetadataUnparseableCounts", s.boardMetadataUnparseableCounts);
  write_counts(w, "pendingBoardMetadataRefresh", s.pendingBoardMetadataRefresh);
  write_list(w, "quarantinedBoardIds", s.quarantinedBoardIds);
  w.key("boardOrderAdopted");
  w.boolean(s.boardOrderAdopted);
  w.end_object();
  return w.take();
}

}  // namespace quenza::storage
