#include "cloud/sync/push/board_push.h"

#include <limits>

#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/push/board_snapshot.h"
#include "cloud/sync/push/delta_upload.h"
#include "cloud/sync/push/legacy_reconcile.h"
#include "cloud/sync/pull/orphans.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/push/pushed_board.h"
#include "cloud/sync/push/upload_conflict.h"
#include "cloud/sync/images/image_refusals.h"
#include "cloud/sync/images/image_sources.h"
#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/pull/upload_recovery.h"
#include "images/images.h"
#include "logging/format.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "offline_queue/connectivity.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {


bool pending_ref(const std::string& v, const std::optional<std::string>& cloud_id) {
  if (images::is_conversion_in_flight(v)) return false;
  return is_local_image_source(v) ||
         is_foreign_board_cloud_path(v, cloud_id ? std::optional<std::string_view>(*cloud_id) : std::nullopt);
}

std::string image_upload_failure_message(const ImageUploadSummary& s) {
  std::string m = format("{} of {} image uploads failed; metadata upload skipped to prevent bare filenames in cloud",
                         s.failed, s.failed + s.uploaded);
  if (!s.rejected.empty()) {
    m += ". These can never be uploaded: ";
    for (std::size_t i = 0; i < s.rejected.size(); ++i) {
      if (i) m += ", ";
      m += format("{} ({})", s.rejected[i].file_name, s.rejected[i].reason);
    }
  }
  return m;
}

void log_persist(PersistOutcome outcome, std::string_view deleted, std::string_view advanced,
                 const data_roots::DataRoots& roots, model::BoardData& board) {
  if (outcome == PersistOutcome::FileMissing) log::warn(kSyncLog, deleted, board.board.id);
  if (outcome == PersistOutcome::CloudAdvanced) {
    log::warn(kSyncLog, advanced, board.board.id);
    mark_board_unsynced(roots, board);
  }
}

// The conflict freeze: the board changed here and in the cloud. Its current
// file becomes a conflict copy and the board is marked synced so that the
// pull replaces it; the copy, the check of the edit counter and the mark
// all happen under the board's writer lock, so a save cannot land between
// the copy and the mark and be lost.
Result<bool> freeze_conflicted_board(const PushEnvironment& env, model::BoardData& board,
                                     const ImageFieldSnapshot& snapshot, const model::CloudBoard& row,
                                     SyncResult& result) {
  const std::string& id = board.board.id;
  auto root = TRY(env.roots.current_data_root());
  auto boards_dir = TRY(data_roots::boards_dir_in(root));
  std::optional<std::string> viewer = env.roots.current_user_id();

  auto lock = storage::lock_board_file(id);
  std::uint64_t counter = board_edit_counter(id);
  auto merged = TRY(merge_into_current_board_file(boards_dir, board, snapshot));
  if (merged.kind == MergeOutcome::Kind::FileMissing) {
    log::info(kSyncLog, "Board {} was deleted during the sync; no conflict copy, nothing frozen", id);
    return false;
  }
  bool current = merged.kind == MergeOutcome::Kind::Merged;
  auto conflict = TRY(create_conflict_copy_holding_lock(root, boards_dir, viewer, current ? merged.data : board));
  conflict.remoteVersion = row.syncVersion;
  conflict.remoteModifiedAt = row.updatedAt;
  result.conflicts.push_back(std::move(conflict));
  if (!current) return true;
  if (board_edit_counter(id) != counter) {
    // A save went past the lock: what it wrote is not in the copy, so the
    // board stays unsynced and the next cycle looks at it again.
    log::warn(kSyncLog, "Board {} was saved while its conflict copy was made; it is left unsynced", id);
    return true;
  }
  merged.data.board.synced = true;
  TRY(write_board_noting(boards_dir, merged.data));
  {
    auto list_lock = storage::lock_boards_list();
    auto list = TRY(storage::load_boards_list_in(root));
    if (auto* entry = storage::find_board_entry(list.boards, id)) entry->synced = true;
    list.cloudMetadataBaselines[id] = model::CloudMetadataBaseline{row.name, row.parentId};
    TRY(storage::save_boards_list_in(root, list, viewer));
  }
  return true;
}

// One call's working state.
struct Upload {
  Upload(const PushEnvironment& e, CloudClient c) : env(e), client(std::move(c)) {}
  const PushEnvironment& env;
  CloudClient client;
  std::string token;
  std::string user_id;
  std::size_t permits = 1;
  SyncResult result;
  model::BoardData board;
  std::optional<model::BoardData> current_file;  // sent instead of the snapshot
  std::optional<storage::DirtyIdSets> dirty;
  ImageFieldSnapshot snapshot;
  std::uint64_t edit_counter = 0;
  std::optional<std::string> sort_key;
  std::string folder_id;
  std::uint64_t images_uploaded = 0;
  bool rehome_tried = false;
  std::optional<files::FileStamp> loaded_stamp;  // of the file before it was read
  // The text of each element of `board` as the file at loaded_stamp holds
  // it, while the elements are still those; the write-back reuses them.
  std::optional<storage::ElementTexts> element_texts;
  std::int32_t snapshot_version = 0;  // of the snapshot the board came from
  bool written_back = false;
  // An accepted delta whose viewport PATCH goes out beside the write-back.
  struct AcceptedDelta {
    DeltaPayload payload;
    std::size_t removed = 0;
  };
  std::optional<AcceptedDelta> delta_to_finish;
  std::optional<SplicedText> text_ahead;  // the write-back's, made during the request
  std::string board_id;  // as the caller named it
  std::optional<model::CloudBoard> row;  // the cloud row before the upload
  std::filesystem::path boards_dir;
  std::optional<BoardUploadOutcome> sent;
  PushPersistOutcome persisted = PushPersistOutcome::Synced;
  std::size_t element_count = 0;  // of the board sent, for the log

  const std::string& id() const { return board.board.id; }
  model::BoardData& to_send() { return current_file ? *current_file : board; }
};

runtime::Task<CloudResult<BoardUploadOutcome>> full_save(Upload& u, bool allow_delete_all) {
  auto payload = build_upload_payload(u.to_send(), u.user_id, u.sort_key);
  co_return co_await runtime::run_blocking([&] {
    return upload_board_via_rpc(u.token, u.client, payload.board, payload.elements, allow_delete_all);
  });
}

// The write-back's text, made while the delta is on the wire, under the
// header the write-back expects to write when the server takes the delta:
// the next version, synced, as of now. The board's elements are lent to it
// and back; nothing else reads them meanwhile.
runtime::Task<void> make_text_ahead(Upload& u, runtime::Wakeup done) {
  try {
    co_await runtime::run_blocking([&] {
      model::Board header = u.board.board;
      // A version at its largest only makes the guess miss (the text is
      // then made again).
      if (header.syncVersion < std::numeric_limits<std::int32_t>::max()) header.syncVersion += 1;
      header.synced = true;
      header.updatedAt = storage::now_rfc3339();
      if (!header.userId) header.userId = u.user_id;
      model::BoardData headed{std::move(header), std::move(u.board.elements), u.board.viewport};
      struct GiveBack {
        model::BoardData& from;
        std::vector<model::Element>& to;
        ~GiveBack() { to = std::move(from.elements); }
      } give_back{headed, u.board.elements};
      u.text_ahead = splice_text_ahead(headed, *u.element_texts);
    });
  } catch (const std::exception& e) {
    u.text_ahead.reset();
    log::warn(kSyncLog, "Board {}: the write-back's text was not made ahead: {}", u.board_id, e.what());
  }
  done.wake();
}

runtime::Task<CloudResult<BoardUploadOutcome>> send_board(Upload& u) {
  model::BoardData& data = u.to_send();
  auto delta = resolve_dirty_delta(data, u.dirty, u.images_uploaded);
  bool allow_delete_all = data.elements.empty() && u.dirty && !u.dirty->removed.empty();
  if (!delta) co_return co_await full_save(u, allow_delete_all);

  // Only the changed elements are converted: the rest of a large board
  // never leaves this computer again.
  model::BoardData header_only{data.board, {}, data.viewport};
  auto partial = build_upload_payload(header_only, u.user_id, u.sort_key);
  const std::string& rows_board = data.board.cloudId ? *data.board.cloudId : data.board.id;
  partial.elements.reserve(delta->changed_at.size());
  for (std::size_t k : delta->changed_at)
    partial.elements.push_back(local_element_to_cloud(data.elements[k], rows_board, u.user_id));
  auto built = build_delta_payload(partial, delta->changed);
  if (!built) {
    storage::clear_dirty_elements(u.id());
    log::warn(kSyncLog, "Board {}: delta payload was incomplete; sending the full board instead", u.id());
    co_return co_await full_save(u, false);
  }
  log::debug(kSyncLog, "Board {}: delta upload of {}/{} elements (+{} removals)", u.id(), built->changed.size(),
             data.elements.size(), delta->removed.size());
  runtime::Wakeup made;
  const bool write_back_splices = !u.current_file && u.element_texts && !u.element_texts->empty() &&
                                  u.element_texts->spans.size() == data.elements.size();
  if (write_back_splices)
    runtime::spawn_detached(make_text_ahead(u, made), "write-back text");
  else
    made.wake();
  std::optional<CloudResult<BoardUploadOutcome>> answered;
  std::exception_ptr failure;
  try {
    auto rows =
        co_await runtime::run_blocking([&] { return save_board_delta_rows(u.client, u.token, *built, delta->removed); });
    answered.emplace(std::move(rows));
  } catch (...) {
    failure = std::current_exception();
  }
  // The board's elements are back once the text is made.
  co_await made.wait();
  if (failure) std::rethrow_exception(failure);
  auto sent = std::move(*answered);
  if (!sent) u.text_ahead.reset();
  if (sent) {
    u.delta_to_finish.emplace(Upload::AcceptedDelta{std::move(*built), delta->removed.size()});
    co_return sent;
  }
  if (delta_failure_is_final(sent.error())) {
    // The failure handling decides what becomes of the board; a whole save
    // is due next time.
    storage::clear_dirty_elements(u.id());
    co_return sent;
  }
  // The ids stay recorded: should the whole save fail as well, the next
  // push can still send them as a delta.
  log::warn(kSyncLog, "Delta upload failed for board {} ({}); retrying as a full save", u.id(),
            fmt_cloud_error(sent.error()));
  co_return co_await full_save(u, false);
}

// A refused upload. Answers a new upload result when a re-home sent the
// board again, none when the failure has been recorded.
runtime::Task<std::optional<CloudResult<BoardUploadOutcome>>> handle_failure(Upload& u, CloudError e) {
  const std::string id = u.id();
  const std::string text = fmt_cloud_error(e);
  if (e.kind == CloudErrorKind::ParentRefused && !u.rehome_tried) {
    u.rehome_tried = true;
    auto rehomed = rehome_to_top_level(u.env.roots, u.board, u.snapshot.knownVersion);
    if (rehomed && *rehomed == RehomeOutcome::Rehomed) {
      log::warn(kSyncLog,
                "The cloud refused board {}'s parent ({}); the board was moved to the top level locally and is being "
                "sent again",
                id, text);
      storage::clear_dirty_elements(id);
      u.dirty.reset();
      u.sort_key = stored_sort_key_for_upload(u.env.roots, id);
      if (u.current_file) u.current_file->board.parentId.reset();
      co_return co_await full_save(u, false);
    }
    if (rehomed)
      log::warn(kSyncLog,
                "Board {} was not re-homed (already at the top level, deleted, or advanced by the cloud), so the "
                "cloud's refusal ({}) is not about a parent this device can change now; leaving it for the next cycle",
                id, text);
    else
      log::error(kSyncLog, "Failed to re-home board {} to the top level after {}: {}", id, text, rehomed.message());
  }
  if (e.kind == CloudErrorKind::SyncVersionConflict) {
    auto handled = co_await handle_upload_conflict(u.env, u.client, u.token, u.board, u.snapshot, u.result,
                                                   e.expected, e.actual);
    if (!handled) {
      mark_board_unsynced(u.env.roots, u.board);
      push_cloud_sync_error(u.result, id, e, false);
      log::error(kSyncLog, "Upload conflict handling failed for board {}: {}", id, handled.message());
    }
    co_return std::nullopt;
  }
  if (e.kind == CloudErrorKind::BoardNotFound && u.board.board.cloudId) {
    push_cloud_sync_error(u.result, id, e, false);
    auto detached = record_cloud_detached(u.env.roots, id);
    if (!detached) {
      log::error(kSyncLog, "Failed to record board {} as cloud-detached: {}", id, detached.message());
      push_sync_error(u.result, id, "board", detached.message(), false);
    } else if (*detached) {
      log::warn(kSyncLog,
                "Board {} no longer exists in the cloud or is no longer writable by this account ({}); keeping it "
                "locally and stopping its uploads. It resumes automatically if the cloud row comes back.",
                id, text);
    } else {
      log::debug(kSyncLog, "Board {} was already detached from the cloud", id);
    }
    co_return std::nullopt;
  }
  if (e.kind == CloudErrorKind::ParentRefused) {
    log::error(kSyncLog, "Board {} could not be uploaded because the cloud refuses its parent: {}", id, text);
    push_cloud_sync_error(u.result, id, e, false);
    co_return std::nullopt;
  }
  if (offline_queue::record_connectivity_failure())
    log::warn(kSyncLog, "Connectivity threshold reached, entering offline mode");
  log::error(kSyncLog, "Failed to sync board {}: {}", id, text);
  // Not sent: the board stays unsynced whatever happened before, so the
  // next sync sends it again.
  mark_board_unsynced(u.env.roots, u.board);
  push_cloud_sync_error(u.result, id, e, false);
  co_return std::nullopt;
}

// A cloud row ahead of the file whose content is exactly the file's is this
// device's own upload whose write-back never happened (the program was
// stopped in between). The file takes the cloud's version instead of
// becoming a conflict copy of itself. True when that was recorded.
runtime::Task<Result<bool>> adopt_own_cloud_version(Upload& u, const model::CloudBoard& row) {
  const std::string row_id = u.board.board.cloudId ? *u.board.board.cloudId : u.id();
  auto fetched = co_await runtime::run_blocking([&] { return fetch_board_data(u.client, u.token, row_id); });
  if (!fetched || !*fetched) co_return false;
  const auto& cloud_row = (*fetched)->first;
  if (!cloud_holds_exactly(u.board, **fetched, u.user_id)) co_return false;
  auto recorded = co_await runtime::run_blocking([&]() -> Result<bool> {
    auto root = TRY(u.env.roots.current_data_root());
    auto boards_dir = TRY(data_roots::boards_dir_in(root));
    std::optional<std::string> viewer = u.env.roots.current_user_id();
    auto lock = storage::lock_board_file(u.id());
    if (board_edit_counter(u.id()) != u.edit_counter) return false;
    auto merged = TRY(merge_into_current_board_file(boards_dir, u.board, u.snapshot));
    if (merged.kind != MergeOutcome::Kind::Merged) return false;
    if (!same_board_content(merged.data, u.board)) return false;
    merged.data.board.syncVersion = row.syncVersion;
    merged.data.board.cloudId = row_id;
    merged.data.board.synced = true;
    TRY(write_board_noting(boards_dir, merged.data));
    auto list_lock = storage::lock_boards_list();
    auto list = TRY(storage::load_boards_list_in(root));
    if (auto* entry = storage::find_board_entry(list.boards, u.id())) {
      entry->synced = true;
      entry->syncVersion = row.syncVersion;
      entry->cloudId = row_id;
    }
    list.cloudMetadataBaselines[u.id()] = model::CloudMetadataBaseline{cloud_row.name, cloud_row.parentId};
    TRY(storage::save_boards_list_in(root, list, viewer));
    return true;
  });
  if (!recorded) co_return std::move(recorded).error();
  if (*recorded) {
    log::info(kSyncLog,
              "Board {} already matches the cloud's version {} (an earlier upload whose write-back did not happen); "
              "recorded it instead of a conflict",
              u.id(), row.syncVersion);
    storage::arm_dirty_elements(u.id(), u.edit_counter);
    count_synced_board(u.result, u.id());
  }
  co_return *recorded;
}

}  // namespace

bool has_pending_local_images(const model::BoardData& board) {
  for (const auto& e : board.elements)
    if (const auto* image = e.get_if<model::ImageElement>()) {
      if (pending_ref(image->src, board.board.cloudId)) return true;
      if (image->thumbnailSrc && pending_ref(*image->thumbnailSrc, board.board.cloudId)) return true;
    }
  return false;
}

CloudResult<std::optional<model::CloudBoard>> fetch_cloud_board_row(const CloudClient& client,
                                                                    std::string_view access_token,
                                                                    std::string_view board_id) {
  if (auto v = security::validate_id(board_id, "board"); !v) return CloudError::unknown(v.message());
  HttpRequest r = rest_request(client, "GET",
                               "/boards?select=id,name,sync_version,updated_at,parent_id&deleted_at=is.null&id=eq." +
                                   std::string(board_id),
                               access_token);
  auto sent = send_request(client.http, r);
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (res.status < 200 || res.status > 299) {
    log::error(kClientLog, "Get board metadata failed: {} - {}", res.status, res.body);
    return cloud_error_from_status(res.status, std::move(res.body));
  }
  auto rows = model::from_text<std::vector<model::CloudBoard>>(res.body);
  if (!rows) return CloudError::unknown(format("Failed to parse board metadata response: {}", rows.message()));
  if (rows->empty()) return std::optional<model::CloudBoard>();
  return std::optional<model::CloudBoard>(std::move(rows->front()));
}

namespace {

// What a stage of the upload answers: go on with the next one, or the upload
// is over and its result is the one gathered so far.
enum class Next { go_on, finished };
using Stage = runtime::Task<Result<Next>>;

// The board file as it stands, unless it is synced already.
Stage load_unsynced_board(Upload& u) {
  const std::string& board_id = u.board_id;
  u.edit_counter = board_edit_counter(board_id);
  auto dir = u.env.roots.boards_dir();
  std::optional<SnapshotBoard> saved;
  if (dir && security::validate_id(board_id, "board"))
    saved = co_await runtime::run_blocking([&] { return board_from_snapshot(*dir, board_id); });
  if (saved) {
    u.board = std::move(saved->data);
    u.loaded_stamp = saved->stamp;
    u.element_texts = std::move(saved->texts);
    u.snapshot_version = saved->version;
  } else {
    if (dir) u.loaded_stamp = board_file_stamp(*dir, board_id);
    auto loaded = co_await runtime::run_blocking([&] { return storage::load_board(u.env.roots, board_id); });
    if (!loaded) co_return std::move(loaded).error();
    u.board = std::move(*loaded);
  }
  if (u.board.board.synced) {
    log::info(kSyncLog, "Board {} is already synced", board_id);
    co_return Next::finished;
  }
  u.dirty = storage::dirty_element_sets(board_id);
  u.snapshot = snapshot_image_fields(u.board);
  co_return Next::go_on;
}

// The cloud row under the id the cloud knows the board by.
Stage fetch_row(Upload& u) {
  const std::string row_id = u.board.board.cloudId ? *u.board.board.cloudId : u.board_id;
  auto row = co_await runtime::run_blocking([&] { return fetch_cloud_board_row(u.client, u.token, row_id); });
  if (!row) co_return fail(cloud_error_to_string(std::move(row).error()));
  u.row = std::move(*row);
  co_return Next::go_on;
}

// A cloud version ahead of the file: this device's own unanswered upload is
// adopted, anything else is a conflict and nothing is sent.
Stage settle_cloud_ahead(Upload& u) {
  if (!u.row || u.row->syncVersion <= u.board.board.syncVersion) co_return Next::go_on;
  const std::string& board_id = u.board_id;
  auto adopted_version = co_await adopt_own_cloud_version(u, *u.row);
  if (!adopted_version) co_return std::move(adopted_version).error();
  if (*adopted_version) co_return Next::finished;
  log::warn(kSyncLog, "Conflict detected for board {}: local={}, remote={}", board_id, u.board.board.syncVersion,
            u.row->syncVersion);
  auto frozen = co_await runtime::run_blocking(
      [&] { return freeze_conflicted_board(u.env, u.board, u.snapshot, *u.row, u.result); });
  if (!frozen) co_return std::move(frozen).error();
  if (*frozen) log::info(kSyncLog, "Skipping upload for conflicted board {}; download phase will reconcile", board_id);
  co_return Next::finished;
}

// Deleted in the cloud while this computer edited it: nothing is sent until
// the user keeps this version (which restores the board there) or accepts
// the deletion.
Stage wait_when_deleted_in_cloud(Upload& u) {
  if (u.row || !u.board.board.cloudId) co_return Next::go_on;
  const std::string cloud_id = *u.board.board.cloudId;
  auto state = co_await runtime::run_blocking([&] { return cloud_row_state(u.client, u.token, cloud_id); });
  if (state && *state == CloudRowState::deleted) {
    log::warn(kSyncLog, "Board {} was deleted in the cloud and changed here; it waits for the user's choice",
              u.board_id);
    u.result.conflicts.push_back(deleted_remotely_conflict(u.board.board));
    co_return Next::finished;
  }
  co_return Next::go_on;
}

// A board new to the cloud with pictures to upload gets its cloud row
// first, so that the pictures go under its cloud id.
Stage precreate_for_pictures(Upload& u) {
  const std::string& board_id = u.board_id;
  u.sort_key = stored_sort_key_for_upload(u.env.roots, board_id);
  if (u.board.board.cloudId || u.row || !has_pending_local_images(u.board)) co_return Next::go_on;
  log::info(kSyncLog, "Pre-creating board record for new board {} with pending local images", board_id);
  model::BoardData bare{u.board.board, {}, u.board.viewport};
  auto payload = build_upload_payload(bare, u.user_id, u.sort_key);
  auto created = co_await runtime::run_blocking(
      [&] { return upload_board_data(u.client, u.token, payload.board, payload.elements); });
  if (created) {
    u.board.board.cloudId = created->board_id;
    u.board.board.syncVersion = created->sync_version;
    log::info(kSyncLog, "Pre-created board {} with cloud_id={}, sync_version={}", board_id, created->board_id,
              created->sync_version);
  } else {
    log::error(kSyncLog,
               "Failed to pre-create board record for {}: {}. Image uploads will likely fail; board will retry next "
               "sync cycle.",
               board_id, fmt_cloud_error(created.error()));
  }
  co_return Next::go_on;
}

// Bare file names of pictures the cloud already stores take their cloud
// paths, in the file too.
Stage reconcile_legacy_pictures(Upload& u) {
  const std::string& board_id = u.board_id;
  const bool new_to_cloud = !u.row;
  auto adopted = co_await runtime::run_blocking(
      [&] { return reconcile_legacy_srcs(u.client, u.token, u.board, new_to_cloud && !u.board.board.cloudId); });
  if (!adopted || *adopted == 0) co_return Next::go_on;
  u.element_texts.reset();
  auto persisted = co_await runtime::run_blocking([&] { return persist_cloud_paths(u.env.roots, u.board, u.snapshot); });
  if (!persisted) {
    log::error(kSyncLog, "Failed to persist reconciled cloud paths for board {}: {}", board_id, persisted.message());
  } else if (*persisted == PersistOutcome::FileMissing) {
    log::warn(kSyncLog, "Board {} was deleted during its reconcile; nothing to sync", board_id);
    co_return Next::finished;
  } else {
    log_persist(*persisted, "", "Board {} was advanced by the cloud during its reconcile; not persisting over it",
                u.env.roots, u.board);
  }
  co_return Next::go_on;
}

// The board's pictures into cloud storage. The board itself waits while any
// failed or is still being converted.
Stage upload_pictures(Upload& u) {
  const std::string& board_id = u.board_id;
  u.folder_id = u.board.board.cloudId ? *u.board.board.cloudId : board_id;
  ImageUploadSummary images;
  if (u.env.upload_images) images = co_await u.env.upload_images(u.client, u.token, u.folder_id, u.board, u.permits);
  u.images_uploaded = images.uploaded;
  if (images.uploaded > 0) {
    u.element_texts.reset();
    log::info(kSyncLog, "Uploaded {} images for board {} before metadata sync", images.uploaded, board_id);
    auto persisted = co_await runtime::run_blocking([&] { return persist_cloud_paths(u.env.roots, u.board, u.snapshot); });
    if (!persisted)
      log::error(kSyncLog, "Failed to save board data with cloud URLs for board {}: {}", board_id, persisted.message());
    else
      log_persist(*persisted, "Board {} was deleted during its image upload; not persisting cloud URLs",
                  "Board {} was advanced by the cloud during its image upload; not persisting cloud URLs over it",
                  u.env.roots, u.board);
  }
  for (auto& r : to_rejected_images(board_id, u.board.board.name, images.rejected))
    u.result.rejectedImages.push_back(std::move(r));
  if (images.failed > 0) {
    log::warn(kSyncLog,
              "Skipping metadata upload for board {}: {}/{} image uploads failed. Board will retry on next sync cycle.",
              board_id, images.failed, images.failed + images.uploaded);
    mark_board_unsynced(u.env.roots, u.board);
    push_sync_error(u.result, board_id, "image_upload", image_upload_failure_message(images), false);
    co_return Next::finished;
  }
  if (images.mid_optimization > 0) {
    log::info(kSyncLog,
              "Deferring metadata upload for board {}: {} image field(s) are mid-optimization. Board will upload once "
              "on the next cycle, with the converted bytes.",
              board_id, images.mid_optimization);
    mark_board_unsynced(u.env.roots, u.board);
    u.result.deferred += images.mid_optimization;
    co_return Next::finished;
  }
  co_return Next::go_on;
}

// The snapshot, or the current file when it was saved meanwhile.
Stage choose_what_to_send(Upload& u) {
  const std::string& board_id = u.board_id;
  auto boards_dir = u.env.roots.boards_dir();
  if (!boards_dir) co_return std::move(boards_dir).error();
  u.boards_dir = *boards_dir;
  auto choice = co_await runtime::run_blocking(
      [&] { return choose_board_to_send(u.boards_dir, u.board, u.snapshot, u.folder_id, u.loaded_stamp); });
  if (!choice) {
    log::warn(kSyncLog, "Board {}: sending the sync's snapshot, not the current file ({})", board_id, choice.message());
  } else if (choice->kind == BoardToSend::Kind::FileMissing) {
    log::warn(kSyncLog, "Board {} has no board file while it is still listed (deleted during the sync); not uploading",
              board_id);
    co_return Next::finished;
  } else if (choice->kind == BoardToSend::Kind::CurrentFile) {
    u.current_file = std::move(choice->data);
    u.dirty.reset();
    u.sort_key = stored_sort_key_for_upload(u.env.roots, board_id);
  } else if (choice->kind != BoardToSend::Kind::Unchanged) {
    log::warn(kSyncLog, "Board {}: sending the sync's snapshot, not the current file ({})", board_id,
              board_to_send_reason(choice->kind));
  }
  co_return Next::go_on;
}

// The upload itself; a refusal is handled (and may send the board again).
Stage send_and_handle_refusals(Upload& u) {
  auto sent = co_await send_board(u);
  while (!sent) {
    auto again = co_await handle_failure(u, std::move(sent).error());
    if (!again) co_return Next::finished;
    sent = std::move(*again);
  }
  u.sent = std::move(*sent);
  co_return Next::go_on;
}

// The viewport's PATCH after an accepted delta; wakes `done` when it is over,
// whatever became of it.
runtime::Task<void> finish_accepted_delta(Upload& u, runtime::Wakeup done) {
  try {
    co_await runtime::run_blocking([&] {
      finish_board_delta(u.client, u.token, u.delta_to_finish->payload, u.delta_to_finish->removed, *u.sent);
    });
  } catch (const std::exception& e) {
    log::error(kSyncLog, "Viewport PATCH for board {} failed: {}", u.board_id, e.what());
  }
  done.wake();
}

// The accepted upload into the board file and boards.json. The write-back
// needs only the version the server accepted, so it does not wait for a
// delta's viewport PATCH (whose failure is only logged): the two go side
// by side, and the upload answers once both are over.
Stage write_back(Upload& u) {
  offline_queue::record_connectivity_success();
  runtime::Wakeup patched;
  if (u.delta_to_finish)
    runtime::spawn_detached(finish_accepted_delta(u, patched), "viewport patch");
  else
    patched.wake();
  if (u.env.after_cloud_save) u.env.after_cloud_save(u.board_id);
  if (!u.board.board.userId) u.board.board.userId = u.user_id;
  u.element_count = u.board.elements.size();
  u.written_back = true;
  std::optional<Result<PushPersistOutcome>> persisted;
  std::exception_ptr failure;
  try {
    auto written = co_await runtime::run_blocking([&] {
      return persist_pushed_board(u.env.roots, u.board, *u.sent, u.snapshot, u.edit_counter, u.current_file,
                                  u.loaded_stamp, u.element_texts ? &*u.element_texts : nullptr,
                                  std::move(u.text_ahead));
    });
    persisted.emplace(std::move(written));
  } catch (...) {
    failure = std::current_exception();
  }
  // The PATCH reads this upload's state: it ends before the upload does.
  co_await patched.wait();
  if (failure) std::rethrow_exception(failure);
  if (!*persisted) co_return std::move(*persisted).error();
  u.persisted = **persisted;
  if (u.persisted == PushPersistOutcome::Synced) storage::arm_dirty_elements(u.board_id, u.edit_counter);
  co_return Next::go_on;
}

// The board file marked unsynced after a failed re-send, under its lock.
Result<void> mark_file_unsynced(const std::filesystem::path& boards_dir, const std::string& board_id) {
  auto lock = storage::lock_board_file(board_id);
  auto read = storage::read_board_file(boards_dir, board_id);
  if (auto* failure = std::get_if<storage::BoardFileFailure>(&read)) return fail(failure->message);
  if (auto* file = std::get_if<model::BoardData>(&read)) {
    file->board.synced = false;
    TRY(storage::write_board_file(boards_dir, *file));
  }
  return ok();
}

// Pictures uploaded under another folder than the cloud id the server gave
// the board go up again under that id, and the board with their paths. (A
// board whose pictures went up kept no element texts, so the write-back
// left its elements in place.)
Stage reupload_under_server_id(Upload& u) {
  const std::string& board_id = u.board_id;
  if (u.images_uploaded == 0 || u.folder_id == u.sent->board_id || !u.env.upload_images) co_return Next::go_on;
  log::warn(kSyncLog, "cloud_id mismatch for board {}: images uploaded under '{}' but server assigned '{}'. Re-uploading.",
            board_id, u.folder_id, u.sent->board_id);
  u.snapshot = snapshot_image_fields(u.board);
  auto again = co_await u.env.upload_images(u.client, u.token, u.sent->board_id, u.board, u.permits);
  bool may_persist = u.persisted == PushPersistOutcome::Synced || u.persisted == PushPersistOutcome::Raced;
  bool unsynced = false;
  if (again.failed > 0) {
    log::warn(kSyncLog, "Partial reupload failure after cloud_id mismatch for board {}; marking unsynced", board_id);
    mark_board_unsynced(u.env.roots, u.board);
    unsynced = true;
  } else if (again.uploaded > 0) {
    auto payload = build_upload_payload(u.board, u.user_id, u.sort_key);
    auto resent = co_await runtime::run_blocking(
        [&] { return upload_board_data(u.client, u.token, payload.board, payload.elements); });
    if (!resent) {
      log::warn(kSyncLog, "Failed to re-upload after cloud_id mismatch: {}", fmt_cloud_error(resent.error()));
      mark_board_unsynced(u.env.roots, u.board);
      unsynced = true;
    } else if (u.current_file) {
      mark_board_unsynced(u.env.roots, u.board);
      unsynced = true;
    }
    if (may_persist) {
      auto p = co_await runtime::run_blocking([&] { return persist_cloud_paths(u.env.roots, u.board, u.snapshot); });
      if (!p)
        log::error(kSyncLog, "Failed to persist re-uploaded URLs for board {}: {}", board_id, p.message());
      else if (*p == PersistOutcome::FileMissing)
        log::warn(kSyncLog, "Board {} was deleted after its upload; not persisting re-uploaded URLs", board_id);
      else if (*p == PersistOutcome::CloudAdvanced)
        log::warn(kSyncLog, "Board {} was advanced by the cloud after its upload; not persisting re-uploaded URLs over it",
                  board_id);
    }
  }
  if (unsynced && may_persist) {
    auto cleared = co_await runtime::run_blocking([&] { return mark_file_unsynced(u.boards_dir, board_id); });
    if (!cleared)
      log::error(kSyncLog, "Failed to mark board {} unsynced after a failed re-send: {}", board_id, cleared.message());
  }
  co_return Next::go_on;
}

// An upload that ends before its write-back gives the save's snapshot it
// took back, so that the next save need not read the file.
void give_back_unwritten(Upload& u) {
  if (!u.element_texts || u.written_back || !u.loaded_stamp) return;
  auto dir = u.env.roots.boards_dir();
  if (!dir) return;
  give_back_snapshot(*dir, SnapshotBoard{std::move(u.board), std::move(*u.element_texts), *u.loaded_stamp,
                                         u.snapshot_version});
  u.element_texts.reset();
}

}  // namespace

runtime::Task<Result<SyncResult>> sync_board_to_cloud(const PushEnvironment& env, std::string board_id,
                                                      std::size_t image_permits) {
  auto session = co_await open_push_session(env);
  if (!session) co_return std::move(session).error();

  Upload u(env, std::move(session->client));
  u.token = std::move(session->token);
  u.user_id = std::move(session->user_id);
  u.permits = image_permits;
  u.result = new_sync_result();
  u.board_id = std::move(board_id);
  for (auto stage : {load_unsynced_board, fetch_row, settle_cloud_ahead, wait_when_deleted_in_cloud,
                     precreate_for_pictures, reconcile_legacy_pictures, upload_pictures, choose_what_to_send,
                     send_and_handle_refusals, write_back, reupload_under_server_id}) {
    auto next = co_await stage(u);
    if (!next || *next == Next::finished) give_back_unwritten(u);
    if (!next) co_return std::move(next).error();
    if (*next == Next::finished) co_return std::move(u.result);
  }
  count_synced_board(u.result, u.board_id);
  log::info(kSyncLog, "Board {} synced to cloud ({} elements)", u.board_id, u.element_count);
  co_return std::move(u.result);
}

}  // namespace quenza::cloud::sync
