/*
 * Puts cloud content into local board files, with the check for unsynced local work and the write
 * that replaces it under one hold of the file's lock. One road answers with a variant: it turns
 * unsynced content into a conflict copy, lists the copy, then writes the cloud content. The
 * single-board road makes no copy; it resolves the local id from the board list, refuses with an
 * error where local work would be lost, and marks the list entry synced after the write.
 */
#include "cloud/sync/pull/board_writes.h"

#include "storage/board_bookkeeping.h"
#include "storage/stale_write_guard.h"
#include "cloud/sync/element_format.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/boards_list_file.h"

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";
using namespace updated_board;

}  // namespace

UpdatedBoardOutcome write_updated_board(const std::filesystem::path& boards_dir,
                                        const std::string& local_id,
                                        std::optional<model::BoardData> incoming,
                                        bool entry_synced,
                                        std::optional<std::uint64_t> copied_at_edit,
                                        const ConflictCopyLister& list_copy) {
  // Held until return, so no other holder of this lock can save between the read that finds local
  // work and the write that replaces it.
  auto file_lock = storage::lock_board_file(local_id);
  std::optional<model::BoardData> keep;
  // Copied at counter 4 and now at 5, the file holds a save the earlier copy lacks, so it is read
  // again; still at 4, the copy covers it. With no recorded counter this is false.
  const bool saved_since_copy =
      copied_at_edit && storage::dirty_edit_counter(local_id) != *copied_at_edit;
  // An entry listed as synced is read too, because the file's own flag may say otherwise: the list
  // the pull read can be older than the file.
  if (entry_synced || saved_since_copy) {
    storage::BoardFileOutcome local = storage::read_board_file(boards_dir, local_id);
    if (auto* failure = std::get_if<storage::BoardFileFailure>(&local))
      return LocalFileUnreadable{std::move(*failure)};
    // The file's flag decides here, not the list's. An outcome that is neither a failure nor board
    // data leaves `keep` empty, so nothing is copied.
    if (auto* data = std::get_if<model::BoardData>(&local); data && !data->board.synced)
      keep = std::move(*data);
  }
  // Tested after the read, so an unreadable file is reported even when there is no content to
  // write.
  if (!incoming) {
    if (keep) return LocalEditsKept{};
    return NotWritten{};
  }
  std::optional<ConflictCopy> copy;
  if (keep) {
    copy = make_conflict_copy(*keep);
    // A fresh id no other writer knows; its lock is not taken (the locks
    // are shared by hash, and this task already holds one).
    if (auto w = storage::write_board_file(boards_dir, copy->data); !w)
      return ConflictCopyWriteFailed{w.message()};
    storage::note_board_written(copy->data);
    if (list_copy) {
      if (auto listed = list_copy(*copy); !listed) {
        // The error code overload keeps a failed removal from throwing; the outcome still reports
        // that the copy was not made.
        std::error_code ec;
        std::filesystem::remove(boards_dir / ("board-" + copy->board.id + ".json"), ec);
        return ConflictCopyWriteFailed{"the copy could not be listed: " + listed.message()};
      }
    }
  }
  // A lister that failed has already returned above, so a copy plus a lister means it is listed.
  // False with a copy present tells the caller that boards.json does not name it yet.
  const bool listed = copy && list_copy;
  if (auto w = storage::write_board_file(boards_dir, *incoming); !w) {
    // The copy's file exists by now although the original was not replaced, so the outcome must
    // carry it for the caller to account for.
    if (copy) return WriteFailedAfterCopy{std::move(*copy), w.message(), listed};
    log::error(kSyncLog, "Failed to write board data for {}: {}", local_id, w.message());
    return NotWritten{w.message()};
  }
  storage::note_board_written(*incoming);
  log::info(kSyncLog, "Updated board {} with {} elements from cloud", local_id,
            incoming->elements.size());
  return Written{std::move(copy), listed};
}

Result<std::optional<model::BoardData>> pull_fetched_board(const data_roots::DataRoots& roots,
                                                           const std::string& cloud_id,
                                                           const CloudBoardData& fetched) {
  if (auto ok = security::validate_id(cloud_id, "board"); !ok)
    return Error(format("pull_board_by_cloud_id: invalid id '{}': {}", cloud_id, ok.message()));
  return pull_converted_board(roots, cloud_id, cloud_board_to_local(fetched.first, fetched.second));
}

Result<std::optional<model::BoardData>> pull_converted_board(const data_roots::DataRoots& roots,
                                                             const std::string& cloud_id,
                                                             model::BoardData data) {
  if (auto ok = security::validate_id(cloud_id, "board"); !ok)
    return Error(format("pull_board_by_cloud_id: invalid id '{}': {}", cloud_id, ok.message()));
  data.board.cloudId = cloud_id;
  std::string local_id = cloud_id;
  // Turns true only once a list has loaded without a match. With no data root or an unloadable
  // list it stays false, and the pull goes on under the cloud id.
  bool unlisted = false;
  {
    auto root = roots.current_data_root();
    if (root) {
      auto lock = storage::lock_boards_list();
      if (auto list = storage::load_boards_list_in(*root)) {
        unlisted = true;
        for (const auto& b : list->boards)
          if (b.cloudId == cloud_id) {
            local_id = b.id;
            unlisted = false;
            break;
          }
      }
    }
  }
  // A board this device does not list yet (new on another device, or
  // deleted here) is the full pull's to add or to leave out; written here,
  // its file would sit beside a list that never shows it.
  if (unlisted)
    return Error(format("pull_board_by_cloud_id: {} is not on this device's board list; "
                        "leaving it to the full pull",
                        cloud_id));
  // Set before the read, the write and the list update, since the list entry is looked up by this
  // id and not by the cloud id.
  data.board.id = local_id;
  auto dir = roots.boards_dir();
  if (!dir) return std::move(dir).error();
  {
    auto file_lock = storage::lock_board_file(local_id);
    storage::BoardFileOutcome local = storage::read_board_file(*dir, local_id);
    if (auto* failure = std::get_if<storage::BoardFileFailure>(&local))
      return Error(format("pull_board_by_cloud_id: the local file of {} cannot be read ({}); "
                          "leaving it to the full pull",
                          cloud_id, failure->message));
    if (auto* current = std::get_if<model::BoardData>(&local); current && !current->board.synced) {
      // An unsynced file at version 7 against cloud version 7 or 6 is not behind, so it stays and
      // the answer is none. Against cloud version 8 it is behind, and the error below is returned.
      if (current->board.syncVersion >= data.board.syncVersion) return std::nullopt;
      return Error(format("pull_board_by_cloud_id: {} has local changes that were never "
                          "uploaded; leaving it to the full pull, which keeps them",
                          cloud_id));
    }
    if (auto w = storage::write_board_file(*dir, data); !w) return std::move(w).error();
    storage::note_board_written(data);
  }
  // Runs after the block above has released the file lock, so the two locks are not held together
  // here. A failure only warns, because the file already holds the new content and the caller
  // needs it.
  if (auto listed = update_board_list_entry(roots, data); !listed)
    log::warn(kSyncLog, "pull_board_by_cloud_id: failed to update board list for {}: {}", cloud_id,
              listed.message());
  return std::optional<model::BoardData>(std::move(data));
}

Result<void> update_board_list_entry(const data_roots::DataRoots& roots,
                                     const model::BoardData& written) {
  auto root = roots.current_data_root();
  if (!root) return std::move(root).error();
  std::optional<std::string> viewer = roots.current_user_id();
  auto lock = storage::lock_boards_list();
  auto list = storage::load_boards_list_in(*root);
  if (!list) return std::move(list).error();
  model::CloudBoard row;
  // The row carries the local id here, with the cloud's id in `cloudId`; the two differ for a
  // board first made on this device under another id.
  row.id = written.board.id;
  row.name = written.board.name;
  row.parentId = written.board.parentId;
  row.cloudId = written.board.cloudId;
  row.updatedAt = written.board.updatedAt;
  row.syncVersion = written.board.syncVersion;
  storage::mark_board_entry_synced(*list, row);
  return storage::save_boards_list_in(*root, *list, viewer);
}

}  // namespace quenza::cloud::sync
