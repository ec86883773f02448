/*
 * Sends the queued board deletes to the backend, where each one only sets deleted_at on the
 * board's row. process_pending_board_deletes reads the queue once, sends one PATCH per usable id
 * and gathers the operations that need no further try. remove_pending_operations then takes those
 * out of the file in a single update, while the rest wait for the next run.
 */
#include "cloud/sync/push/pending_deletes.h"

#include <algorithm>

#include "cloud/sync/pull/pull_state.h"
#include "json/writer.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::sync {
namespace {
// Searched for inside the backend's error message, so it must match the wording used there.
constexpr std::string_view kOwnerOnly = "Only the board owner may change boards.deleted_at";
}  // namespace

// The id is put into the URL as it is, so callers validate it first. Any 2xx status counts as done
// and the body is not read.
CloudResult<Done> soft_delete_cloud_board(const CloudClient& client, std::string_view board_id,
                                          std::string_view access_token) {
  HttpRequest r = rest_request(client, "PATCH", "/boards?id=eq." + std::string(board_id), access_token);
  r.headers.emplace_back("Prefer", "return=minimal");
  json::Writer w;
  w.begin_object();
  w.key("deleted_at");
  // This is the time the request is built, not the time the user deleted the board.
  w.string(storage::now_rfc3339());
  w.end_object();
  set_json_body(r, w.take());
  auto sent = send_request(client.http, r, "soft-deleting board");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (res.status >= 200 && res.status <= 299) {
    log::info(kClientLog, "Soft-deleted board {} in cloud", board_id);
    return Done{};
  }
  log::error(kClientLog, "Soft-delete board failed: {} - {}", res.status, res.body);
  return cloud_error_from_status(res.status, std::move(res.body));
}

Result<void> remove_pending_operations(const std::filesystem::path& sync_state_path,
                                       const std::vector<storage::PendingOperation>& done) {
  return storage::update_sync_state(sync_state_path, [&](storage::SyncState& state) {
    auto& ops = state.pendingOperations;
    for (const auto& d : done) {
      // One entry goes per given operation: with A, B, A queued, removing A once leaves B, A. An
      // operation that is already gone is passed over.
      auto it = std::find(ops.begin(), ops.end(), d);
      if (it != ops.end()) ops.erase(it);
    }
  });
}

// With three queued deletes, one accepted, one with an unusable id and one failing on the network,
// this returns 1 and two operations leave the queue.
Result<std::uint64_t> process_pending_board_deletes(const data_roots::DataRoots& roots, const CloudClient& client,
                                                    std::string_view access_token) {
  auto path = TRY(roots.sync_state_path());
  auto state = TRY(storage::load_sync_state(path));
  std::vector<storage::PendingOperation> deletes;
  for (const auto& op : state.pendingOperations)
    if (op.operationType == "delete" && op.targetType == "board") deletes.push_back(op);
  if (deletes.empty()) return std::uint64_t{0};
  log::info(kSyncLog, "Processing {} pending board delete(s)", deletes.size());

  std::uint64_t deleted = 0;
  std::vector<storage::PendingOperation> finished;
  for (const auto& op : deletes) {
    // An id that fails the check would fail it on every later run too, so the operation is dropped
    // unsent.
    if (!security::validate_id(op.targetId, "board")) {
      log::warn(kSyncLog, "Dropping a pending delete with an unusable board id {}", op.targetId);
      finished.push_back(op);
      continue;
    }
    auto sent = soft_delete_cloud_board(client, op.targetId, access_token);
    if (sent) {
      log::info(kSyncLog, "Successfully soft-deleted board {} in cloud", op.targetId);
      ++deleted;
      finished.push_back(op);
      continue;
    }
    const CloudError& e = sent.error();
    // All three conditions must hold before a delete is given up; a 403 with another message stays
    // queued and is tried again.
    if (e.kind == CloudErrorKind::PermissionDenied && e.status == 403 &&
        e.message.find(kOwnerOnly) != std::string::npos) {
      log::warn(kSyncLog, "Dropping the pending delete of board {}: the cloud refuses it for good ({})", op.targetId,
                fmt_cloud_error(e));
      finished.push_back(op);
    } else {
      log::error(kSyncLog, "Failed to soft-delete board {} in cloud: {}", op.targetId, fmt_cloud_error(e));
    }
  }
  if (finished.empty()) return deleted;
  // If this update fails the operations stay queued, and the next run sends the same deletes again
  // with a newer time.
  TRY(remove_pending_operations(path, finished));
  return deleted;
}

}  // namespace quenza::cloud::sync
