/*
 * Turns JSON nodes into the request records of commands. A constant table gives each record's
 * members a code, the shared json::read_record goes through the object, and a callback stores each
 * value by that code, so table and callback must change together. The tagged socket message
 * differs: its callback only notes two nodes, and the content is read once the tag is known.
 */
#include "lib/request_records.h"

#include "json/node.h"
#include "json/read.h"

namespace quenza::lib {
namespace {

// Null clears the value and counts as success; a number that fails to read leaves `out` as it was.
bool read_opt_i64(const json::Node& n, std::optional<std::int64_t>& out, json::ReadContext& ctx) {
  if (n.is_null()) {
    out.reset();
    return true;
  }
  std::int64_t v = 0;
  if (!json::read_i64(n, v, ctx)) return false;
  out = v;
  return true;
}

constexpr json::FieldSpec kShareLinkFields[] = {
    {"boardId", true, 0}, {"accessLevel", false, 1}, {"expiresInSeconds", false, 2},
    {"password", false, 3}, {"maxUses", false, 4}};
// The 1 is the count of members marked true in the table, here boardId alone; the tables below
// follow the same rule with 2.
constexpr json::RecordSpec kShareLinkSpec{"struct CreateShareLinkRequest", kShareLinkFields, 1,
                                          "struct CreateShareLinkRequest with 5 elements"};

constexpr json::FieldSpec kBoardShareFields[] = {
    {"boardId", true, 0}, {"email", true, 1}, {"accessLevel", false, 2}};
constexpr json::RecordSpec kBoardShareSpec{"struct CreateBoardShareRequest", kBoardShareFields, 2,
                                           "struct CreateBoardShareRequest with 3 elements"};

constexpr json::FieldSpec kCandidateFields[] = {{"id", true, 0}, {"src", true, 1}};
constexpr json::RecordSpec kCandidateSpec{"struct ThumbnailCandidate", kCandidateFields, 2,
                                          "struct ThumbnailCandidate with 2 elements"};

constexpr json::FieldSpec kSortKeyFields[] = {{"id", true, 0}, {"sortKey", true, 1, "sort_key"}};
constexpr json::RecordSpec kSortKeySpec{"struct SortKeyItem", kSortKeyFields, 2,
                                        "struct SortKeyItem with 2 elements"};

// Both members are marked as required, and the reader dereferences both nodes without a null test,
// so neither may become optional.
constexpr json::FieldSpec kMessageFields[] = {{"type", true, 0}, {"data", true, 1}};
constexpr json::RecordSpec kMessageSpec{"an OutgoingMessage", kMessageFields, 2,
                                        "an OutgoingMessage with 2 elements"};
constexpr std::string_view kMessageTypes[] = {"Text", "Binary"};

}  // namespace

bool read_record(const json::Node& n, CreateShareLinkRequest& out, json::ReadContext& ctx) {
  // Clearing first makes an omitted optional member end up empty, just like one given as null, and
  // drops values from an earlier read. After a failure the record may be partly filled.
  out = {};
  return json::read_record(n, kShareLinkSpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    switch (f.code) {
      case 0: return json::read_string(v, out.boardId, ctx);
      case 1: return json::read_opt_string(v, out.accessLevel, ctx);
      case 2: return read_opt_i64(v, out.expiresInSeconds, ctx);
      case 3: return json::read_opt_string(v, out.password, ctx);
      default: return read_opt_i64(v, out.maxUses, ctx);
    }
  });
}

bool read_record(const json::Node& n, CreateBoardShareRequest& out, json::ReadContext& ctx) {
  out = {};
  return json::read_record(n, kBoardShareSpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    switch (f.code) {
      case 0: return json::read_string(v, out.boardId, ctx);
      case 1: return json::read_string(v, out.email, ctx);
      default: return json::read_opt_string(v, out.accessLevel, ctx);
    }
  });
}

bool read_record(const json::Node& n, ThumbnailCandidate& out, json::ReadContext& ctx) {
  out = {};
  return json::read_record(n, kCandidateSpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    return f.code == 0 ? json::read_string(v, out.id, ctx) : json::read_string(v, out.src, ctx);
  });
}

bool read_record(const json::Node& n, SortKeyItem& out, json::ReadContext& ctx) {
  out = {};
  return json::read_record(n, kSortKeySpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    return f.code == 0 ? json::read_string(v, out.id, ctx) : json::read_string(v, out.sortKey, ctx);
  });
}

}  // namespace quenza::lib

namespace quenza::cloud::realtime {

using lib::kMessageSpec;
using lib::kMessageTypes;

bool read_record(const json::Node& n, OutgoingMessage& out, json::ReadContext& ctx) {
  // The tag decides how the content reads, and the members may come in any
  // order, so both are collected first.
  const json::Node* tag = nullptr;
  const json::Node* data = nullptr;
  // The noted pointers are used after the callback has returned, so they must refer to nodes of
  // the caller's tree, not to temporaries.
  bool ok = json::read_record(n, kMessageSpec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    (f.code == 0 ? tag : data) = &v;
    return true;
  });
  if (!ok) return false;
  // The tag is judged before the data, so a wrong tag is the error reported even when the data is
  // wrong too.
  if (!tag->is_string()) return ctx.invalid_type(*tag, "variant identifier");
  if (tag->string() == "Text") {
    // The content is built in a local and moved out only on success; a failed read leaves `out`
    // unchanged.
    OutgoingMessage::Text text;
    if (!json::read_string(*data, text.text, ctx)) return ctx.at_key("data");
    out.content = std::move(text);
    return true;
  }
  if (tag->string() == "Binary") {
    OutgoingMessage::Binary binary;
    if (!data->is_array()) return ctx.invalid_type(*data, "a sequence of bytes"), ctx.at_key("data");
    binary.bytes.reserve(data->size);
    std::size_t k = 0;
    for (const json::Node& item : data->array()) {
      // The range test keeps the cast below exact. 0 and 255 pass; 256 and -1 are integers outside
      // the range and count as invalid values, while 1.5 or a string is an invalid type.
      if (item.kind != json::Kind::Int || item.i < 0 || item.i > 255) {
        bool integer = item.kind == json::Kind::Int || item.kind == json::Kind::UInt;
        integer ? ctx.invalid_value(item, "u8") : ctx.invalid_type(item, "u8");
        // The error's place is added from the inside outwards, index before key: a bad third byte
        // is at index 2, within "data".
        ctx.at_index(k);
        return ctx.at_key("data");
      }
      binary.bytes.push_back(static_cast<std::uint8_t>(item.i));
      ++k;
    }
    out.content = std::move(binary);
    return true;
  }
  return ctx.unknown_variant(tag->string(), kMessageTypes);
}

}  // namespace quenza::cloud::realtime
