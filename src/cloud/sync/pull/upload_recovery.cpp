/*
 * Offers a sync the steps for a board whose push was refused or went unanswered. Some work on
 * local state: comparing both sides in one JSON form, noting an id in the sync state, or moving a
 * board to the top level under the board and list locks. Others talk to the cloud's boards table
 * over REST and turn a status outside 200 to 299 into an error. They keep no state between calls;
 * what they need comes from the arguments, the files and the cloud.
 */
#include "cloud/sync/pull/upload_recovery.h"

#include <algorithm>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "board_order/placement.h"
#include "board_order/viewer_order.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/pull/upload_payload.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/stale_write_guard.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {
namespace {

// The board as the cloud holds it: name, parent and the element rows by id.
boost::json::value cloud_form(const std::string& name, const std::optional<std::string>& parent,
                              const std::vector<CloudElement>& rows) {
  // Keying by id takes the order of the rows out of the comparison, since Boost.JSON compares
  // objects without regard to key order. Stacking order still counts, through "z".
  boost::json::object by_id;
  for (const auto& r : rows)
    by_id[r.id] = boost::json::object{{"type", r.elementType}, {"x", r.x},          {"y", r.y},
                                      {"width", r.width},      {"height", r.height}, {"rotation", r.rotation},
                                      {"z", r.zIndex},         {"locked", r.locked}, {"data", numbers_as_doubles(r.data)}};
  return boost::json::object{{"name", name},
                             {"parentId", parent ? boost::json::value(*parent) : boost::json::value()},
                             {"elements", std::move(by_id)}};
}

}  // namespace

boost::json::value numbers_as_doubles(const boost::json::value& v) {
  // Boost.JSON holds the integer 40 and the double 40.0 to be different values, so both sides need
  // this conversion before they are compared. Integers beyond 2^53 may be rounded.
  if (v.is_int64() || v.is_uint64()) return v.to_number<double>();
  if (const auto* o = v.if_object()) {
    boost::json::object out;
    for (const auto& [k, x] : *o) out[k] = numbers_as_doubles(x);
    return out;
  }
  if (const auto* a = v.if_array()) {
    boost::json::array out;
    for (const auto& x : *a) out.push_back(numbers_as_doubles(x));
    return out;
  }
  return v;
}

bool cloud_holds_exactly(const model::BoardData& board, const CloudBoardData& cloud, std::string_view user_id) {
  // No sort key is needed, because cloud_form does not look at one.
  auto ours = build_upload_payload(board, user_id, std::nullopt);
  return cloud_form(cloud.first.name, cloud.first.parentId, cloud.second) ==
         cloud_form(ours.board.name, ours.board.parentId, ours.elements);
}

Result<bool> record_cloud_detached(const data_roots::DataRoots& roots, std::string_view board_id) {
  auto path = TRY(roots.sync_state_path());
  bool added = false;
  TRY(storage::update_sync_state(path, [&](storage::SyncState& state) {
    auto& ids = state.cloudDetachedBoardIds;
    if (std::find(ids.begin(), ids.end(), board_id) == ids.end()) {
      ids.emplace_back(board_id);
      added = true;
    }
  }));
  // Reached only when the update succeeded; a failed one has already returned its error through
  // TRY.
  return added;
}

Result<RehomeOutcome> rehome_to_top_level(const data_roots::DataRoots& roots, model::BoardData& board,
                                          std::int32_t sync_version) {
  const std::string& id = board.board.id;
  auto root = TRY(roots.current_data_root());
  auto boards_dir = TRY(data_roots::boards_dir_in(root));
  std::optional<std::string> viewer = roots.current_user_id();

  // The board's lock first, then the list's: the order the saves take them.
  auto file_lock = storage::lock_board_file(id);
  auto list_lock = storage::lock_boards_list();
  auto list = TRY(storage::load_boards_list_in(root));
  auto* entry = storage::find_board_entry(list.boards, id);
  // An empty parent id means top level just as a missing one does, so there is nothing to move.
  if (!entry || !entry->parentId || entry->parentId->empty()) return RehomeOutcome::NotRehomed;
  // These edits touch only the list in memory: an early return below drops them and leaves
  // boards.json as it was. Minting may give keys to several boards, so each key goes to the entry
  // it names.
  for (const auto& [board_id, key] : board_order::mint_board_sort_key(list.boards, id, std::nullopt, viewer))
    if (auto* e = storage::find_board_entry(list.boards, board_id)) {
      e->sortKey = key;
      e->placementPending = true;
    }
  entry->parentId.reset();
  board_order::sort_boards_for_viewer(list.boards, viewer);

  auto read = storage::read_board_file(boards_dir, id);
  if (std::holds_alternative<storage::BoardFileAbsent>(read)) {
    log::warn(kSyncLog, "Board {} was deleted during the sync; it is not re-homed", id);
    return RehomeOutcome::NotRehomed;
  }
  if (const auto* failure = std::get_if<storage::BoardFileFailure>(&read)) return fail(failure->message);
  auto& file = std::get<model::BoardData>(read);
  // With sync_version 6, a file at 6 or lower goes on, while one at 7 holds a newer state that
  // this sync has not seen.
  if (file.board.syncVersion > sync_version) {
    log::warn(kSyncLog,
              "Board {} was advanced by the cloud during the sync (file version {}, the sync's {}); it is not "
              "re-homed, the next cycle decides",
              id, file.board.syncVersion, sync_version);
    return RehomeOutcome::NotRehomed;
  }
  // A file that already has no parent is not rewritten, but the list is still saved below, as its
  // entry did have one.
  if (file.board.parentId && !file.board.parentId->empty()) {
    file.board.parentId.reset();
    TRY(write_board_noting(boards_dir, file));
  }
  board.board.parentId.reset();
  TRY(storage::save_boards_list_in(root, list, viewer));
  return RehomeOutcome::Rehomed;
}

CloudResult<CloudRowState> cloud_row_state(const CloudClient& client, const std::string& token,
                                           const std::string& cloud_id) {
  // The id becomes part of the query string, so a malformed one is refused before a request is
  // made.
  if (auto v = security::validate_id(cloud_id, "board"); !v) return CloudError::unknown(v.message());
  HttpRequest r = rest_request(client, "GET", "/boards?select=id,deleted_at&id=eq." + cloud_id, token);
  auto sent = send_request(client.http, r, "reading a board's deletion");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (res.status < 200 || res.status > 299) return cloud_error_from_status(res.status, std::move(res.body));
  std::error_code ec;
  auto rows = boost::json::parse(res.body, ec);
  if (ec || !rows.is_array()) return CloudError::unknown("Failed to parse the board's row: " + res.body);
  // No rows is a normal answer, not a failure: nothing this token can read has that id.
  if (rows.as_array().empty()) return CloudRowState::absent;
  const auto* row = rows.as_array().front().if_object();
  const auto* deleted = row ? row->if_contains("deleted_at") : nullptr;
  // Only a deleted_at that is present and not null means deleted; a missing or null one reads as
  // live.
  return deleted && !deleted->is_null() ? CloudRowState::deleted : CloudRowState::live;
}

CloudResult<std::monostate> restore_cloud_board(const CloudClient& client, const std::string& token,
                                                const std::string& cloud_id) {
  HttpRequest r = rest_request(client, "PATCH", "/boards?id=eq." + cloud_id, token);
  // Asks the server to leave the row out of its reply, since only the status matters on success.
  r.headers.emplace_back("Prefer", "return=minimal");
  // The explicit null clears the column; a body without the key would leave it as it is.
  set_json_body(r, R"({"deleted_at":null})");
  auto sent = send_request(client.http, r, "restoring a deleted board");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (res.status < 200 || res.status > 299) return cloud_error_from_status(res.status, std::move(res.body));
  return std::monostate{};
}

}  // namespace quenza::cloud::sync
