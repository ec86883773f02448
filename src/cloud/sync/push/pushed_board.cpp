/*
 * Brings an accepted upload back to disk and decides whether the board counts as synced. If the
 * file still has the stamp the upload loaded, the working board is written directly; otherwise it
 * is merged into what the file holds now. Both routes need an unmoved edit counter for Synced, and
 * a raced board still stores the new version but stays marked unsynced. The boards.json entry
 * follows last, with the list lock taken inside the board lock.
 */
#include "cloud/sync/push/pushed_board.h"

#include "cloud/sync/push/board_snapshot.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {

std::string_view push_persist_outcome_name(PushPersistOutcome outcome) {
  switch (outcome) {
    case PushPersistOutcome::Synced: return "Synced";
    case PushPersistOutcome::Raced: return "Raced";
    case PushPersistOutcome::RemoteAdvanced: return "RemoteAdvanced";
    case PushPersistOutcome::FileMissing: return "FileMissing";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new enumerator is not handled above.
  return "";
}

std::uint64_t board_edit_counter(std::string_view board_id) { return storage::dirty_edit_counter(board_id); }

Result<PushPersistOutcome> persist_pushed_board(const data_roots::DataRoots& roots, model::BoardData& working,
                                                const BoardUploadOutcome& answer,
                                                const ImageFieldSnapshot& snapshot,
                                                std::uint64_t edit_counter_at_start,
                                                const std::optional<model::BoardData>& sent,
                                                const std::optional<files::FileStamp>& loaded_stamp,
                                                const storage::ElementTexts* texts,
                                                std::optional<SplicedText> text_ahead) {
  TRY(security::validate_id(working.board.id, "board"));
  auto boards_dir = TRY(roots.boards_dir());
  auto root = TRY(roots.current_data_root());
  std::optional<std::string> viewer = roots.current_user_id();
  // Set before the outcome is known, so the working board carries the cloud id and version even
  // after an early return or a failed write.
  working.board.cloudId = answer.board_id;
  working.board.syncVersion = answer.sync_version;

  // Saves take this lock for their file write and their boards.json entry;
  // holding it from the counter check to the entry keeps a save from landing
  // in between and being marked synced without having been sent.
  auto file_lock = storage::lock_board_file(working.board.id);
  // A file nobody wrote since the upload read it is the working board apart
  // from what the upload owns: no need to read it again, nor to compare it
  // with what was sent, which it is.
  const bool file_as_loaded =
      !sent && files::same_file_version(board_file_stamp(boards_dir, working.board.id), loaded_stamp);
  PushPersistOutcome outcome = PushPersistOutcome::Raced;
  if (file_as_loaded) {
    // An unchanged file is not enough: if the counter was 7 at the start and is 8 now, an edit was
    // noted during the upload and the outcome stays Raced.
    if (board_edit_counter(working.board.id) == edit_counter_at_start) {
      std::string now = storage::now_rfc3339();
      working.board.synced = true;
      working.board.updatedAt = now;
      outcome = PushPersistOutcome::Synced;
    }
    model::BoardData* file = &working;
    std::optional<model::BoardData> unsynced;
    // The file has to say unsynced after a race while the working board keeps its own flag, so a
    // copy is changed instead. The copy is skipped when the flag is already false, as it holds all
    // elements.
    if (outcome != PushPersistOutcome::Synced && working.board.synced) {
      unsynced.emplace(working);
      unsynced->board.synced = false;
      file = &*unsynced;
    }
    // Texts whose count differs from the element count cannot belong to this list, and the
    // elements are then written anew.
    if (texts && !texts->empty() && texts->spans.size() == file->elements.size()) {
      TRY(write_board_spliced(boards_dir, *file, *texts, outcome == PushPersistOutcome::Synced,
                              std::move(text_ahead)));
    } else if (outcome == PushPersistOutcome::Synced) {
      TRY(write_board_noting(boards_dir, *file));
    } else {
      TRY(storage::write_board_file(boards_dir, *file));
      storage::put_known_sync_version(file->board.id, file->board.syncVersion, std::nullopt);
      storage::put_element_snapshot(file->board.id, file->board.syncVersion, file->elements);
    }
  } else {
    MergeOutcome merged = TRY(merge_into_current_board_file(boards_dir, working, snapshot));
    // Both early returns come before any write below, so boards.json keeps its old entry.
    if (merged.kind == MergeOutcome::Kind::CloudAdvanced) return PushPersistOutcome::RemoteAdvanced;
    if (merged.kind == MergeOutcome::Kind::FileMissing) return PushPersistOutcome::FileMissing;
    model::BoardData& file = merged.data;

    const model::BoardData& sent_data = sent ? *sent : working;
    // The counter knows only the edits noted in it; comparing the content also catches a file that
    // differs from what was sent without the counter having moved.
    if (board_edit_counter(working.board.id) == edit_counter_at_start && same_board_content(file, sent_data)) {
      // One time is used for the file and the working board, and through the latter for the
      // boards.json entry, so the three agree.
      std::string now = storage::now_rfc3339();
      file.board.synced = true;
      file.board.updatedAt = now;
      working.board.synced = true;
      working.board.updatedAt = now;
      outcome = PushPersistOutcome::Synced;
    } else {
      file.board.synced = false;
    }
    if (outcome == PushPersistOutcome::Synced) {
      TRY(write_board_noting(boards_dir, file));
    } else {
      // The ids saved during the upload stay recorded for the next delta.
      TRY(storage::write_board_file(boards_dir, file));
      storage::put_known_sync_version(file.board.id, file.board.syncVersion, std::nullopt);
      storage::put_element_snapshot(file.board.id, file.board.syncVersion, file.elements);
    }
  }

  // Only the board's own fields are copied, as the elements may have been moved out by the write
  // above. Name and parent come from what was sent: if "Plan" was sent and the working board now
  // says "Plan B", the baseline becomes "Plan".
  model::Board entry_source = working.board;
  if (sent) {
    entry_source.name = sent->board.name;
    entry_source.parentId = sent->board.parentId;
  }
  auto list_lock = storage::lock_boards_list();
  // Read again under the lock, so that entries changed by others during the upload are kept.
  auto list = TRY(storage::load_boards_list_in(root));
  // A board without an entry gets none added. The entry's own name and parent are left alone, and
  // after a race its updatedAt is too.
  if (auto* entry = storage::find_board_entry(list.boards, working.board.id)) {
    entry->cloudId = entry_source.cloudId;
    entry->syncVersion = entry_source.syncVersion;
    entry->synced = outcome == PushPersistOutcome::Synced;
    if (outcome == PushPersistOutcome::Synced) entry->updatedAt = entry_source.updatedAt;
    list.cloudMetadataBaselines[working.board.id] =
        model::CloudMetadataBaseline{entry_source.name, entry_source.parentId};
  }
  TRY(storage::save_boards_list_in(root, list, viewer));
  return outcome;
}

}  // namespace quenza::cloud::sync
