/*
 * Reads the JSON list of shared boards into typed records through three nested readers. The row
 * reader hands the `boards` value to the board reader, which hands `user_profiles` to the profile
 * reader, and one ReadContext goes through them all. Null is accepted for either joined object and
 * becomes an empty optional.
 */
#include "cloud/sharing/shared_with_me_rows.h"

#include "json/read_text.h"

namespace quenza::cloud::sharing {
namespace {

bool read_profile(const json::Node& n, std::optional<OwnerProfileJoin>& out, json::ReadContext& ctx) {
  // reset() returns void, so the comma expression is what lets this line clear `out` and still
  // return true.
  if (n.is_null()) return out.reset(), true;
  enum { kName, kEmail };
  static constexpr json::FieldSpec fields[] = {{"display_name", false, kName}, {"email", false, kEmail}};
  static constexpr json::RecordSpec record{"struct OwnerProfileJoin", fields, 0, "struct OwnerProfileJoin"};
  // Filled as a local and moved into `out` only after the whole object was read, so a failure
  // leaves `out` as it was.
  OwnerProfileJoin p;
  if (!json::read_object(n, record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
        return json::read_opt_string(v, f.code == kName ? p.display_name : p.email, ctx);
      }))
    return false;
  out = std::move(p);
  return true;
}

bool read_board(const json::Node& n, std::optional<BoardJoin>& out, json::ReadContext& ctx) {
  if (n.is_null()) return out.reset(), true;
  enum { kName, kUser, kProfile };
  static constexpr json::FieldSpec fields[] = {
      {"name", true, kName}, {"user_id", true, kUser}, {"user_profiles", false, kProfile}};
  static constexpr json::RecordSpec record{"struct BoardJoin", fields, 2, "struct BoardJoin"};
  BoardJoin b;
  if (!json::read_object(n, record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
        switch (f.code) {
          case kName: return json::read_string(v, b.name, ctx);
          case kUser: return json::read_string(v, b.user_id, ctx);
          // The only code left is kProfile; a new field needs its own case, or its value would be
          // read as a profile.
          default: return read_profile(v, b.user_profiles, ctx);
        }
      }))
    return false;
  out = std::move(b);
  return true;
}

// Writes straight into `row`, so a read that fails midway can leave it partly filled.
bool read_row(const json::Node& n, SharedWithMeRow& row, json::ReadContext& ctx) {
  enum { kId, kBoardId, kAccess, kCreated, kBoards };
  static constexpr json::FieldSpec fields[] = {{"id", true, kId},
                                               {"board_id", true, kBoardId},
                                               {"access_level", true, kAccess},
                                               {"created_at", true, kCreated},
                                               {"boards", false, kBoards}};
  // The 4 equals the number of fields marked required above; `boards` is the optional fifth.
  static constexpr json::RecordSpec record{"struct SharedWithMeRow", fields, 4, "struct SharedWithMeRow"};
  return json::read_object(n, record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    switch (f.code) {
      case kId: return json::read_string(v, row.id, ctx);
      case kBoardId: return json::read_string(v, row.board_id, ctx);
      case kAccess: return json::read_string(v, row.access_level, ctx);
      case kCreated: return json::read_string(v, row.created_at, ctx);
      default: return read_board(v, row.boards, ctx);
    }
  });
}

}  // namespace

Result<std::vector<SharedWithMeRow>> read_shared_with_me_rows(std::string_view body) {
  return json::read_list_text<SharedWithMeRow>(body, read_row);
}

}  // namespace quenza::cloud::sharing
