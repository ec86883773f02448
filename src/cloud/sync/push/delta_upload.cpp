/*
 * Picks out the elements changed or removed since the last complete upload and sends just those.
 * resolve_dirty_delta checks the dirty ids against the board, build_delta_payload copies the
 * matching rows out of the upload payload, and save_board_delta_rows posts them with the board's
 * sync version as the expected one. finish_board_delta follows only an accepted save. None from
 * either of the first two steps means a full upload, and delta_failure_is_final makes that choice
 * for a failed request.
 */
#include "cloud/sync/push/delta_upload.h"

#include <unordered_map>
#include <unordered_set>

#include <boost/json.hpp>

#include "cloud/sync/pull/pull_state.h"
#include "logging/format.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {

// Strips JSON's four whitespace characters from both ends; a blank input comes back empty. The
// result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<DeltaSelection> resolve_dirty_delta(const model::BoardData& board,
                                                  const std::optional<storage::DirtyIdSets>& dirty,
                                                  std::uint64_t images_uploaded) {
  if (!board.board.cloudId || !dirty || images_uploaded > 0 || board.elements.empty()) return std::nullopt;
  // One pass over the board with the few dirty ids in hand: a table of the
  // board's ten thousand ids would cost more than the delta saves.
  struct Seen {
    // Stays false for an id that only the removed set names.
    bool changed = false;
    bool present = false;
  };
  // The keys are views into the strings of `dirty`, which outlives the map.
  std::unordered_map<std::string_view, Seen> dirty_ids;
  dirty_ids.reserve(dirty->changed.size() + dirty->removed.size());
  for (const auto& id : dirty->changed) dirty_ids[id].changed = true;
  // try_emplace keeps the changed flag of an id that is in both sets; its presence on the board
  // then decides which list it joins.
  for (const auto& id : dirty->removed) dirty_ids.try_emplace(id);
  DeltaSelection out;
  for (std::size_t k = 0; k < board.elements.size(); ++k) {
    auto it = dirty_ids.find(board.elements[k].id());
    if (it == dirty_ids.end()) continue;
    it->second.present = true;
    if (it->second.changed) out.changed_at.push_back(k);
  }
  // Say changed is {a, b}, removed is {b, c}, and the board holds a and c. Then a goes out as
  // changed; b, absent but in removed, is passed over here and goes out as removed below; c is
  // present, so it is not listed as removed.
  for (const auto& id : dirty->changed) {
    if (dirty_ids.at(id).present) {
      out.changed.push_back(id);
    } else if (!dirty->removed.contains(id)) {
      log::warn(kSyncLog,
                "Dirty set for board {} names elements that are neither present nor removed; falling back to a "
                "full upload",
                board.board.id);
      return std::nullopt;
    }
  }
  for (const auto& id : dirty->removed)
    if (!dirty_ids.at(id).present) out.removed.push_back(id);
  return out;
}

std::optional<DeltaPayload> build_delta_payload(const BoardUploadPayload& payload,
                                                const std::vector<std::string>& changed) {
  std::unordered_set<std::string_view> wanted(changed.begin(), changed.end());
  DeltaPayload out;
  out.board = payload.board;
  for (const auto& row : payload.elements)
    if (wanted.contains(row.id)) out.changed.push_back(row);
  // `wanted` holds each id once, so rows are counted against distinct ids: 3 ids and 2 rows give
  // missing = 1. With 4 rows the ternary gives 0, where the unsigned subtraction would wrap.
  if (out.changed.size() != wanted.size()) {
    std::size_t g = wanted.size();
    std::size_t missing = out.changed.size() >= g ? 0 : g - out.changed.size();
    log::warn(kSyncLog,
              "build_delta_payload: {} of {} changed ids have no element in the cloud payload; falling back to the "
              "full atomic save",
              missing, g);
    return std::nullopt;
  }
  return out;
}

CloudResult<BoardUploadOutcome> save_board_delta_rows(const CloudClient& client, std::string_view access_token,
                                                      const DeltaPayload& delta,
                                                      const std::vector<std::string>& removed) {
  const auto& b = delta.board;
  if (!b.userId) return CloudError::unknown("Board is missing user_id, cannot upload");
  if (!b.cloudId) return CloudError::unknown("save_board_delta requires an existing cloud board; use upload_board_data");
  if (auto v = security::validate_id(*b.cloudId, "board"); !v) return CloudError::unknown(v.message());
  // Checked before the request is built, so a bad id ends the call with nothing sent.
  for (const auto& id : removed)
    if (auto v = security::validate_id(id, "element"); !v) return CloudError::unknown(v.message());
  boost::json::array removed_json;
  for (const auto& id : removed) removed_json.emplace_back(id);
  // A board without a parent sends JSON null for p_parent_id; the key is not left out.
  boost::json::object params{{"p_board_id", *b.cloudId},
                             {"p_board_name", b.name},
                             {"p_parent_id", b.parentId ? boost::json::value(*b.parentId) : boost::json::value()},
                             {"p_settings", boost::json::object()},
                             {"p_changed_elements", elements_to_rpc_json(delta.changed)},
                             {"p_removed_element_ids", std::move(removed_json)},
                             {"p_expected_sync_version", b.syncVersion}};
  log::debug(kClientLog, "Delta upload for board {}: {} changed, {} removed, p_expected_sync_version={}", *b.cloudId,
             delta.changed.size(), removed.size(), b.syncVersion);
  HttpRequest r = rest_request(client, "POST", "/rpc/save_board_delta", access_token);
  set_json_body(r, boost::json::serialize(params));
  auto sent = send_request(client.http, r, "calling save_board_delta");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (res.status < 200 || res.status > 299) {
    log::error(kClientLog, "save_board_delta failed for board {}: HTTP {} - {}", *b.cloudId, res.status, res.body);
    // A refusal the procedure put in the body takes precedence over the general reading of the
    // status. It must be parsed first, because the next line moves the body away.
    if (auto refusal = parse_rpc_refusal(res.body)) return std::move(*refusal);
    return cloud_error_from_status(res.status, std::move(res.body));
  }
  // The procedure answers the version it wrote; reading the row afterwards
  // could see another device's later save and take it for this one.
  std::optional<std::int32_t> version;
  {
    // With an error code the parse does not throw: a successful answer that is not JSON leaves
    // version empty, and the row is read instead.
    std::error_code ec;
    auto answer = boost::json::parse(trim(res.body), ec);
    if (!ec) version = sync_version_in_answer(answer);
  }
  if (!version) {
    auto fetched = fetch_sync_version(client, access_token, *b.cloudId);
    if (!fetched) return std::move(fetched).error();
    version = *fetched;
  }
  return BoardUploadOutcome{*b.cloudId, *version};
}

void finish_board_delta(const CloudClient& client, std::string_view access_token, const DeltaPayload& delta,
                        std::size_t removed_count, const BoardUploadOutcome& accepted) {
  // This board still carries the version from before the save, so the new one is logged from
  // `accepted`.
  const auto& b = delta.board;
  if (auto p = patch_viewport(client, access_token, accepted.board_id, b); !p)
    log::warn(kClientLog, "Viewport PATCH failed for board {} after delta upload: {}", accepted.board_id,
              fmt_cloud_error(p.error()));
  log::info(kClientLog, "Delta upload succeeded: board_id={}, changed={}, removed={}, new_sync_version={}",
            accepted.board_id, delta.changed.size(), removed_count, accepted.sync_version);
}

CloudResult<BoardUploadOutcome> send_board_delta(const CloudClient& client, std::string_view access_token,
                                                 const DeltaPayload& delta,
                                                 const std::vector<std::string>& removed) {
  auto accepted = save_board_delta_rows(client, access_token, delta, removed);
  // After a failure the viewport is left alone, and the error reaches the caller unchanged.
  if (accepted) finish_board_delta(client, access_token, delta, removed.size(), *accepted);
  return accepted;
}

bool delta_failure_is_final(const CloudError& error) {
  // A kind not listed here, including one added later, gives false and so leads to a full save.
  switch (error.kind) {
    case CloudErrorKind::Network:
    case CloudErrorKind::SyncVersionConflict:
    case CloudErrorKind::BoardNotFound:
    case CloudErrorKind::ParentRefused: return true;
    default: return false;
  }
}

}  // namespace quenza::cloud::sync
