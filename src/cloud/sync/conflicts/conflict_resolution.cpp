/*
 * Carries out one of three answers to a board's conflict: taking the cloud's version, sending the
 * local one, or leaving the board as it is beside its conflict copy. resolve_conflict checks the
 * id, claims the board for syncing and holds that claim while the chosen strategy runs. A strategy
 * can fail with an error, and the local one also reports restore, image and upload failures as
 * entries in a result that is otherwise returned normally.
 */
#include "cloud/sync/conflicts/conflict_resolution.h"

#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/paged_listing.h"
#include "cloud/sync/push/board_push.h"
#include "cloud/sync/pull/board_writes.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/push/legacy_reconcile.h"
#include "cloud/sync/pull/pull_bookkeeping.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/push/pushed_board.h"
#include "cloud/sync/push/upload_conflict.h"
#include "cloud/sync/images/image_refusals.h"
#include "cloud/sync/images/image_sources.h"
#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/pull/upload_recovery.h"
#include "logging/format.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/board_sync_lock.h"
#include "storage/delete_board.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {

// Empty both when the board cannot be loaded and when its file names no cloud row; keep_remote
// treats the two alike.
std::optional<std::string> local_cloud_id(const PushEnvironment& env, const std::string& board_id) {
  auto loaded = storage::load_board(env.roots, board_id);
  if (!loaded) return std::nullopt;
  return loaded->board.cloudId;
}


// Replaces the local board with the cloud's. The listing is searched first: a row missing from it
// leads to the deletion check, while a row that is found is fetched whole, converted, given its
// images and only then written. An error before the write leaves the local file as it was.
runtime::Task<Result<SyncResult>> keep_remote(const PushEnvironment& env, const std::string& board_id,
                                              SyncResult result) {
  auto token = co_await env.access_token();
  if (!token) co_return std::move(token).error();
  auto client = env.make_client();
  if (!client) co_return std::move(client).error();
  auto boards = co_await runtime::run_blocking([&] { return list_cloud_boards(*client, *token, std::nullopt); });
  if (!boards) co_return fail(fmt_cloud_error(boards.error()));
  // Points into boards, which must stay alive and unchanged for as long as row is used.
  const model::CloudBoard* row = nullptr;
  // The board may be known by the row's own id or by its cloudId, so either match counts.
  for (const auto& b : *boards)
    if (b.id == board_id || (b.cloudId && *b.cloudId == board_id)) {
      row = &b;
      break;
    }
  if (!row) {
    // Deleted in the cloud while this computer edited it: accepting the
    // deletion removes the board here too.
    auto cloud_id = co_await runtime::run_blocking([&] { return local_cloud_id(env, board_id); });
    if (cloud_id) {
      auto state = co_await runtime::run_blocking([&] { return cloud_row_state(*client, *token, *cloud_id); });
      // Only a confirmed deletion removes the local board. A failed state check, a row in another
      // state or a board without a cloud id ends in the not-found error below, so a network fault
      // cannot delete local work.
      if (state && *state == CloudRowState::deleted) {
        auto removed = co_await runtime::run_blocking([&] { return storage::delete_board(env.roots, board_id); });
        if (!removed) co_return std::move(removed).error();
        log::info(kSyncLog, "Conflict resolved for board {}: its deletion in the cloud was accepted", board_id);
        co_return result;
      }
    }
    co_return fail(format("Remote board not found: {}", board_id));
  }
  const std::string fetch_id = row->cloudId ? *row->cloudId : row->id;
  auto fetched = co_await runtime::run_blocking([&] { return fetch_board_data(*client, *token, fetch_id); });
  if (!fetched) co_return fail(fmt_cloud_error(fetched.error()));
  if (!*fetched) co_return fail(format("Remote board data not found: {}", board_id));
  model::BoardData remote = cloud_board_to_local((*fetched)->first, (*fetched)->second);
  // The conversion gives the board the cloud row's id. The local id is put back so that this
  // board's own file and list entry are the ones overwritten, while cloudId keeps the link to the
  // row.
  remote.board.id = board_id;
  remote.board.cloudId = fetch_id;
  remote.board.updatedAt = storage::now_rfc3339();
  if (env.download_images) {
    std::size_t n = co_await env.download_images(*client, *token, remote);
    if (n > 0) log::info(kSyncLog, "Downloaded {} images while resolving conflict for board {}", n, board_id);
  }
  auto written = co_await runtime::run_blocking([&]() -> Result<void> {
    // The file goes first: when it fails, TRY leaves the lambda and the list entry is not updated
    // for a board whose file was not written.
    TRY(storage::save_board_file(env.roots, remote));
    return update_board_list_entry(env.roots, remote);
  });
  if (!written) co_return std::move(written).error();
  result.itemsSynced += 1;
  log::info(kSyncLog, "Conflict resolved for board {}: remote applied ({} elements)", board_id, remote.elements.size());
  co_return result;
}

// Sends and fetches nothing. The conflict copy already holds the local version, so once its file
// is known to load, the board itself only has to be marked synced, in its file and in the list. It
// does blocking file work, which is why resolve_conflict calls it through run_blocking.
Result<SyncResult> keep_both(const PushEnvironment& env, const std::string& board_id,
                             const std::optional<std::string>& copy_id, SyncResult result) {
  if (!copy_id)
    return fail(
        "Cannot keep both versions: this conflict names no conflict copy, so the copy holding your local version "
        "cannot be verified. No board was changed -- sync again to detect the conflict afresh.");
  if (auto copy = storage::load_board(env.roots, *copy_id); !copy)
    return fail(format("Conflict copy '{}' not found. The copy may have been deleted.", *copy_id));
  log::info(kSyncLog, "Verified conflict copy exists: {}", *copy_id);
  auto boards_dir = TRY(env.roots.boards_dir());
  // One timestamp serves both the file and the list entry, so that the two agree.
  std::string now = storage::now_rfc3339();
  {
    // The board is read and written as one step for the saves.
    auto lock = storage::lock_board_file(board_id);
    auto board = TRY(storage::load_board(env.roots, board_id));
    board.board.synced = true;
    board.board.updatedAt = now;
    TRY(write_board_noting(boards_dir, board));
    // This takes the boards-list lock while the board's file lock is still held. Code that needs
    // both must take them in the same order, or two threads could wait for each other.
    TRY(mark_board_synced_in_list(env.roots, board_id, now));
  }
  result.itemsSynced += 1;
  log::info(kSyncLog, "Conflict resolved for board {}: both versions kept", board_id);
  return result;
}

// Sends this computer's board over the cloud's. The steps are: load the board, open a session,
// bring back a deleted cloud row, adopt or upload the images, choose between the loaded board and
// the current file, upload, and record the outcome. The images come before the board because the
// board must not carry bare filenames into the cloud.
runtime::Task<Result<SyncResult>> keep_local(const PushEnvironment& env, const std::string& board_id,
                                             SyncResult result) {
  // Read before the board is loaded, so that an edit made during or after the load shows as a
  // later count. Read afterwards, it could cover an edit that the loaded board lacks.
  std::uint64_t counter = board_edit_counter(board_id);
  auto loaded = co_await runtime::run_blocking([&] { return storage::load_board(env.roots, board_id); });
  if (!loaded) co_return std::move(loaded).error();
  model::BoardData board = std::move(*loaded);
  // Keeps the image fields as they were loaded, since the steps below may change them in board.
  // Persisting and choosing the board to send both need that earlier state.
  ImageFieldSnapshot snapshot = snapshot_image_fields(board);
  auto session = co_await open_push_session(env);
  if (!session) co_return std::move(session).error();
  // These are references into session, which must therefore live until the last cloud call.
  const std::string& token = session->token;
  const CloudClient& client = session->client;
  const std::string& user = session->user_id;
  auto sort_key = stored_sort_key_for_upload(env.roots, board_id);

  // Deleted in the cloud while this computer edited it: keeping this
  // computer's version puts the board back there first, and the version
  // sent replaces whatever the deleted row held.
  std::optional<std::int32_t> replaces_version;
  if (board.board.cloudId) {
    const std::string cloud_id = *board.board.cloudId;
    auto state = co_await runtime::run_blocking([&] { return cloud_row_state(client, token, cloud_id); });
    // A failed state check counts as not deleted, and the upload further down then meets whatever
    // the cloud answers.
    if (state && *state == CloudRowState::deleted) {
      auto restored = co_await runtime::run_blocking([&] { return restore_cloud_board(client, token, cloud_id); });
      if (!restored) {
        log::error(kSyncLog, "Failed to restore board {} in the cloud: {}", board_id, fmt_cloud_error(restored.error()));
        // Without a live row there is nothing to send the board to, so the failure is recorded and
        // the function ends before any upload.
        push_cloud_sync_error(result, board_id, restored.error(), true);
        co_return result;
      }
      log::info(kSyncLog, "Board {} was deleted in the cloud; restored it there to keep this computer's version",
                board_id);
      auto live = co_await runtime::run_blocking([&] { return fetch_cloud_board_row(client, token, cloud_id); });
      // Read back after the restore, since this is the version the cloud holds now. If the row
      // cannot be read, the upload goes ahead with the version the board already has.
      if (live && *live) replaces_version = (*live)->syncVersion;
      co_await runtime::run_blocking([&] {
        // Best effort: neither a missing path nor a failed clear stops the resolution.
        if (auto path = env.roots.sync_state_path()) (void)clear_cloud_detached_ids(*path, {board_id});
      });
    }
  }

  // Saves the cloud paths gathered so far and tells the caller whether to go on. Only a missing
  // board file gives false. After a failed save, or when the cloud has advanced the board, the
  // push still goes on with the paths in memory. The lambda itself never returns an error, so its
  // callers read the value without a check. The arguments are log formats, and failed takes a
  // second value, the error message.
  auto persist = [&](std::string_view deleted, std::string_view advanced, std::string_view failed) -> Result<bool> {
    auto p = persist_cloud_paths(env.roots, board, snapshot);
    if (!p) {
      log::error(kSyncLog, failed, board_id, p.message());
      return true;
    }
    if (*p == PersistOutcome::FileMissing) {
      log::warn(kSyncLog, deleted, board_id);
      return false;
    }
    if (*p == PersistOutcome::CloudAdvanced) {
      log::warn(kSyncLog, advanced, board_id);
      mark_board_unsynced(env.roots, board);
    }
    return true;
  };

  // A failed reconcile is passed over, and nothing is persisted unless at least one path was
  // adopted.
  auto adopted = co_await runtime::run_blocking([&] { return reconcile_legacy_srcs(client, token, board, false); });
  if (adopted && *adopted > 0) {
    auto go_on = co_await runtime::run_blocking([&] {
      return persist("Board {} was deleted during its reconcile; nothing to resolve",
                     "Board {} was advanced by the cloud during its reconcile; not persisting over it",
                     "Failed to persist reconciled cloud paths for board {}: {}");
    });
    if (!*go_on) co_return result;
  }
  // Images are filed under the cloud id when the board has one, otherwise under its local id. The
  // choice of the board to send is given the same id.
  const std::string folder_id = board.board.cloudId ? *board.board.cloudId : board_id;
  ImageUploadSummary images;
  if (env.upload_images) images = co_await env.upload_images(client, token, folder_id, board, 5);
  if (images.uploaded > 0) {
    log::info(kSyncLog, "Uploaded {} images for board {} before the keep_local push", images.uploaded, board_id);
    auto go_on = co_await runtime::run_blocking([&] {
      return persist("Board {} was deleted during its image upload; nothing to resolve",
                     "Board {} was advanced by the cloud during its image upload; not persisting over it",
                     "Failed to persist cloud URLs for board {}: {}");
    });
    if (!*go_on) co_return result;
  }
  // Rejected images are reported to the user but do not by themselves hold back the push; the two
  // counts below do.
  for (auto& r : to_rejected_images(board_id, board.board.name, images.rejected))
    result.rejectedImages.push_back(std::move(r));
  std::string reason;
  // Failed uploads take precedence in the reason. With 2 failed and 3 uploaded it reads "2 of 5
  // image uploads failed", the total being the sum of both.
  if (images.failed > 0)
    reason = format("{} of {} image uploads failed", images.failed, images.failed + images.uploaded);
  else if (images.mid_optimization > 0)
    reason = format("{} image field(s) are mid-optimization", images.mid_optimization);
  if (!reason.empty()) {
    log::warn(kSyncLog,
              "Withholding the keep_local push for board {}: {}. The conflict stays unresolved and the board is left "
              "for a later cycle.",
              board_id, reason);
    mark_board_unsynced(env.roots, board);
    push_sync_error(result, board_id, "image_upload",
                    format("{}; the local board was not pushed, to keep bare filenames out of the cloud", reason), true);
    co_return result;
  }

  auto boards_dir = env.roots.boards_dir();
  if (!boards_dir) co_return std::move(boards_dir).error();
  // The board may have been edited during the network calls above, so its file is looked at once
  // more. current is filled only when that file is to be sent. Otherwise the loaded board goes
  // out, except when the file is missing, which ends the resolution without bringing back a
  // deleted board.
  auto choice = co_await runtime::run_blocking(
      [&] { return choose_board_to_send(*boards_dir, board, snapshot, folder_id); });
  std::optional<model::BoardData> current;
  if (!choice) {
    log::warn(kSyncLog, "keep_local for board {}: sending the sync's snapshot, not the current file ({})", board_id,
              choice.message());
  } else if (choice->kind == BoardToSend::Kind::FileMissing) {
    log::warn(kSyncLog,
              "Board {} has no board file while it is still listed (deleted during the resolution); not uploading",
              board_id);
    co_return result;
  } else if (choice->kind == BoardToSend::Kind::CurrentFile) {
    current = std::move(choice->data);
    // The key read at the start may be as old as the loaded board, so it is read again to go with
    // the newer file.
    sort_key = stored_sort_key_for_upload(env.roots, board_id);
  } else if (choice->kind != BoardToSend::Kind::Unchanged) {
    log::warn(kSyncLog, "keep_local for board {}: sending the sync's snapshot, not the current file ({})", board_id,
              board_to_send_reason(choice->kind));
  }
  // Set last, on whichever board is sent, because choosing the current file would otherwise bring
  // back its local version. With the restored row at version 7 and the local board at 4, the board
  // sent carries 7.
  if (replaces_version) (current ? *current : board).board.syncVersion = *replaces_version;
  auto payload = build_upload_payload(current ? *current : board, user, sort_key);
  auto sent = co_await runtime::run_blocking(
      [&] { return upload_board_data(client, token, payload.board, payload.elements); });
  if (!sent) {
    const CloudError& e = sent.error();
    // The cloud changed again while the answer was being carried out, so the board goes through
    // the usual conflict handling. The upload's error enters the result only if that handling
    // fails too.
    if (e.kind == CloudErrorKind::SyncVersionConflict) {
      log::warn(kSyncLog,
                "keep_local resolution for board {} encountered a concurrent save (expected={}, actual={}); falling "
                "back to conflict-copy + pull",
                board_id, e.expected, e.actual);
      auto handled =
          co_await handle_upload_conflict(env, client, token, board, snapshot, result, e.expected, e.actual);
      if (!handled) {
        push_cloud_sync_error(result, board_id, e, true);
        log::error(kSyncLog, "Conflict handling failed during keep_local resolution for board {}: {}", board_id,
                   handled.message());
      }
      co_return result;
    }
    log::error(kSyncLog, "Failed to resolve conflict for board {}: {}", board_id, fmt_cloud_error(e));
    push_cloud_sync_error(result, board_id, e, true);
    co_return result;
  }
  // Filled in only when absent, so an owner already recorded is kept.
  if (!board.board.userId) board.board.userId = user;
  auto persisted = co_await runtime::run_blocking(
      [&] { return persist_pushed_board(env.roots, board, *sent, snapshot, counter, current); });
  if (!persisted) co_return std::move(persisted).error();
  // Any other outcome is not an error: the upload has succeeded, so the item still counts as
  // synced and only the log tells that the file was not marked. Dirty elements are armed, with the
  // counter from the start, only after a Synced outcome.
  if (*persisted != PushPersistOutcome::Synced)
    log::warn(kSyncLog, "keep_local upload for board {} finished as {}: the file was not marked synced", board_id,
              push_persist_outcome_name(*persisted));
  else
    storage::arm_dirty_elements(board_id, counter);
  result.itemsSynced += 1;
  log::info(kSyncLog, "Conflict resolved for board {}: local uploaded ({} elements)", board_id,
            payload.elements.size());
  co_return result;
}

}  // namespace

Result<void> mark_board_synced_in_list(const data_roots::DataRoots& roots, std::string_view board_id,
                                       std::string_view updated_at) {
  auto root = TRY(roots.current_data_root());
  std::optional<std::string> viewer = roots.current_user_id();
  auto lock = storage::lock_boards_list();
  auto list = TRY(storage::load_boards_list_in(root));
  // A board without an entry is not an error; its baseline is still dropped and the list saved.
  if (auto* entry = storage::find_board_entry(list.boards, std::string(board_id))) {
    entry->synced = true;
    entry->updatedAt = std::string(updated_at);
  }
  list.cloudMetadataBaselines.erase(std::string(board_id));
  return storage::save_boards_list_in(root, list, viewer);
}

// The strings are taken by value because the coroutine's frame then keeps them across suspensions.
// env is only a reference and must outlive the task.
runtime::Task<Result<SyncResult>> resolve_conflict(const PushEnvironment& env, std::string board_id,
                                                   std::string strategy,
                                                   std::optional<std::string> conflict_copy_id) {
  CO_TRY(security::validate_id(board_id, "board"));
  // Held in the coroutine's frame until the strategy has finished. The lock is tried and not
  // waited for, so a board that is already claimed is answered at once with an error.
  auto claim = storage::try_lock_board_sync(board_id);
  if (!claim) co_return fail(format(kBoardBusy, board_id));
  SyncResult result = new_sync_result();
  if (strategy == "keep_remote") {
    log::info(kSyncLog, "Resolving conflict for board {}: keeping remote", board_id);
    co_return co_await keep_remote(env, board_id, std::move(result));
  }
  if (strategy == "keep_local") {
    log::info(kSyncLog, "Resolving conflict for board {}: keeping local", board_id);
    co_return co_await keep_local(env, board_id, std::move(result));
  }
  if (strategy == "keep_both") {
    log::info(kSyncLog, "Resolving conflict for board {}: keeping both", board_id);
    co_return co_await runtime::run_blocking(
        [&] { return keep_both(env, board_id, conflict_copy_id, std::move(result)); });
  }
  co_return fail(format("Invalid resolution strategy: {}", strategy));
}

}  // namespace quenza::cloud::sync
