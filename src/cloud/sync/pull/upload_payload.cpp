/*
 * Prepares a board for upload and writes the upload's results back without losing edits saved
 * meanwhile. A snapshot of the image fields comes first; each later merge reads the file again and
 * takes the working copy's image values only where the file still holds a value the upload knows.
 * Persisting writes such a merge and records in the snapshot what was written, so that the next
 * merge recognises it. Choosing what to send uses the same merge without writing, and the chosen
 * board is then turned into cloud rows.
 */
#include "cloud/sync/pull/upload_payload.h"

#include <algorithm>
#include <unordered_set>

#include "board_order/sort_keys.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/images/image_sources.h"
#include "cloud/sync/pull/pull_state.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "security/security.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {


// The last image element of the list with each id.
std::map<std::string, const model::ImageElement*> last_images_by_id(const model::BoardData& data) {
  // The pointers refer into data.elements, so the map must not outlive `data` or a change to its
  // element list.
  std::map<std::string, const model::ImageElement*> out;
  for (const auto& e : data.elements)
    if (const auto* image = e.get_if<model::ImageElement>()) out[image->id] = image;
  return out;
}

bool listed(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

void add_once(std::vector<std::string>& values, const std::string& value) {
  if (!listed(values, value)) values.push_back(value);
}

}  // namespace

ImageFieldSnapshot snapshot_image_fields(const model::BoardData& data) {
  ImageFieldSnapshot s;
  // With a duplicate id the last element wins, as in last_images_by_id, so the snapshot and the
  // later lookups speak of the same element.
  for (const auto& e : data.elements)
    if (const auto* image = e.get_if<model::ImageElement>())
      s.snapshotSources[image->id] = SnapshotSources{image->src, image->thumbnailSrc};
  s.knownVersion = data.board.syncVersion;
  return s;
}

// A list that fails to load, a board without an entry and an empty key all give nullopt, just as a
// malformed key does; only the malformed one is logged here.
std::optional<std::string> stored_sort_key_for_upload(const data_roots::DataRoots& roots,
                                                      std::string_view board_id) {
  auto list = storage::load_boards_list(roots);
  if (!list) return std::nullopt;
  const auto* entry = storage::find_board_entry(list->boards, std::string(board_id));
  if (!entry || !entry->sortKey || entry->sortKey->empty()) return std::nullopt;
  if (!board_order::is_valid_sort_key(*entry->sortKey)) {
    log::warn(kSyncLog, "Board {}'s stored sort key {} is malformed; not uploading it", board_id,
              board_order::truncate_for_log(*entry->sortKey));
    return std::nullopt;
  }
  return entry->sortKey;
}

boost::json::value board_content_value(const model::BoardData& data) {
  boost::json::value board = model::to_value(data.board);
  // without_sync_fields clears the same fields. The two lists must change together, or this form
  // and same_board_content would disagree about what counts as an edit.
  if (auto* o = board.if_object())
    for (std::string_view key :
         {"updatedAt", "synced", "syncVersion", "cloudId", "userId", "sortKey", "placementPending"})
      o->erase(key);
  boost::json::array elements;
  elements.reserve(data.elements.size());
  for (const auto& e : data.elements) {
    boost::json::value v = model::to_value(e);
    if (auto* o = v.if_object()) {
      o->erase("synced");
      o->erase("syncVersion");
    }
    elements.push_back(std::move(v));
  }
  return boost::json::object{{"board", std::move(board)}, {"elements", std::move(elements)}};
}

namespace {
// Takes the board by value, so the caller's own record keeps its sync fields.
model::Board without_sync_fields(model::Board b) {
  b.updatedAt.clear();
  b.synced = false;
  b.syncVersion = 0;
  b.cloudId.reset();
  b.userId.reset();
  b.sortKey.reset();
  b.placementPending.reset();
  return b;
}

bool same_element_content(const model::Element& a, const model::Element& b) {
  const auto& ca = a.common();
  const auto& cb = b.common();
  // A copy is needed only when the sync fields differ. Giving it a's values leaves operator== to
  // find the real differences: an element at version 3 and the same one at version 4 are equal
  // here.
  if (ca.syncVersion == cb.syncVersion && ca.synced == cb.synced) return a == b;
  model::Element copy = b;
  copy.common().syncVersion = ca.syncVersion;
  copy.common().synced = ca.synced;
  return a == copy;
}
}  // namespace

bool same_board_content(const model::BoardData& a, const model::BoardData& b) {
  // Equal sizes also keep b.elements[i] in range below. Elements are paired by position, so the
  // same elements in another order count as different content.
  if (a.elements.size() != b.elements.size()) return false;
  if (without_sync_fields(a.board) != without_sync_fields(b.board)) return false;
  for (std::size_t i = 0; i < a.elements.size(); ++i)
    if (!same_element_content(a.elements[i], b.elements[i])) return false;
  return true;
}

// Starts from the file as it is now, not from the working copy, so elements and text saved during
// the upload survive. It neither writes nor locks; persist_cloud_paths does both around it.
Result<MergeOutcome> merge_into_current_board_file(const std::filesystem::path& boards_dir,
                                                   const model::BoardData& working,
                                                   const ImageFieldSnapshot& snapshot) {
  auto read = storage::read_board_file(boards_dir, working.board.id);
  if (std::holds_alternative<storage::BoardFileAbsent>(read)) return MergeOutcome{MergeOutcome::Kind::FileMissing, {}};
  if (const auto* failure = std::get_if<storage::BoardFileFailure>(&read)) return fail(failure->message);
  model::BoardData file = std::move(std::get<model::BoardData>(read));
  // With knownVersion 5, a file at version 5 is merged, while one at 6 gives CloudAdvanced with an
  // empty board.
  if (file.board.syncVersion > snapshot.knownVersion) return MergeOutcome{MergeOutcome::Kind::CloudAdvanced, {}};

  // The file keeps its cloud id when the working copy has none, and a user id already in the file
  // is never replaced. The version is taken over in any case.
  if (working.board.cloudId) file.board.cloudId = working.board.cloudId;
  file.board.syncVersion = working.board.syncVersion;
  if (!file.board.userId) file.board.userId = working.board.userId;

  auto partners = last_images_by_id(working);
  for (auto& e : file.elements) {
    auto* image = e.get_if<model::ImageElement>();
    if (!image) continue;
    auto partner = partners.find(image->id);
    auto start = snapshot.snapshotSources.find(image->id);
    // An image added since the snapshot, or absent from the working copy, is not the upload's to
    // change and keeps the file's values.
    if (partner == partners.end() || start == snapshot.snapshotSources.end()) continue;
    auto persisted = snapshot.persistedSources.find(image->id);
    const PersistedSources* ours = persisted == snapshot.persistedSources.end() ? nullptr : &persisted->second;
    // Say the upload began with source A and the working copy now has B. A file that still has A,
    // or a value listed in persistedSources, gets B; a file with C keeps C. The thumbnail is
    // judged separately by the same rule, and one absent both at the start and in the file takes
    // the working copy's.
    if (image->src == start->second.src || (ours && listed(ours->srcs, image->src)))
      image->src = partner->second->src;
    // Anything else means the user replaced the picture while the upload ran.
    if (image->thumbnailSrc == start->second.thumbnailSrc ||
        (image->thumbnailSrc && ours && listed(ours->thumbnailSrcs, *image->thumbnailSrc)))
      image->thumbnailSrc = partner->second->thumbnailSrc;
  }
  return MergeOutcome{MergeOutcome::Kind::Merged, std::move(file)};
}

std::string_view persist_outcome_name(PersistOutcome outcome) {
  switch (outcome) {
    case PersistOutcome::Written: return "Written";
    case PersistOutcome::CloudAdvanced: return "CloudAdvanced";
    case PersistOutcome::FileMissing: return "FileMissing";
  }
  return "";
}

Result<void> write_board_noting(const std::filesystem::path& boards_dir, const model::BoardData& data) {
  // A failed write returns here, before the noting, so the bookkeeping does not come to describe
  // content that was never written.
  TRY(storage::write_board_file(boards_dir, data));
  storage::note_board_written(data);
  return ok();
}

Result<PersistOutcome> persist_cloud_paths(const data_roots::DataRoots& roots, const model::BoardData& working,
                                           ImageFieldSnapshot& snapshot) {
  TRY(security::validate_id(working.board.id, "board"));
  auto boards_dir = TRY(roots.boards_dir());
  // The read and the write are one step for the other writers of this file:
  // a save cannot land between them and be overwritten.
  auto lock = storage::lock_board_file(working.board.id);
  auto merged = TRY(merge_into_current_board_file(boards_dir, working, snapshot));
  if (merged.kind == MergeOutcome::Kind::CloudAdvanced) return PersistOutcome::CloudAdvanced;
  if (merged.kind == MergeOutcome::Kind::FileMissing) return PersistOutcome::FileMissing;
  TRY(write_board_noting(boards_dir, merged.data));
  // The lock has to span the read, the merge and the write. What follows touches only the caller's
  // snapshot and copies in memory.
  lock.unlock();

  // If version 6 was just written while knownVersion stayed at 5, the next merge would take the
  // upload's own write for a cloud advance. The maximum keeps the value from ever going down.
  snapshot.knownVersion = std::max(snapshot.knownVersion, working.board.syncVersion);
  auto written = last_images_by_id(merged.data);
  for (const auto& e : working.elements) {
    const auto* w = e.get_if<model::ImageElement>();
    if (!w) continue;
    auto m = written.find(w->id);
    if (m == written.end()) continue;
    // Only a source that the written file really holds is recorded. Where the merge kept another
    // picture, the working copy's source did not reach the file and is not one of the upload's
    // writes.
    if (m->second->src == w->src) add_once(snapshot.persistedSources[w->id].srcs, w->src);
    if (w->thumbnailSrc && m->second->thumbnailSrc && *w->thumbnailSrc == *m->second->thumbnailSrc)
      add_once(snapshot.persistedSources[w->id].thumbnailSrcs, *w->thumbnailSrc);
  }
  return PersistOutcome::Written;
}

std::string_view board_to_send_reason(BoardToSend::Kind kind) {
  switch (kind) {
    case BoardToSend::Kind::CloudAdvanced: return "the cloud advanced the file";
    case BoardToSend::Kind::ImageFieldChanged: return "an image field changed since the upload";
    default: return "";
  }
}

std::optional<files::FileStamp> board_file_stamp(const std::filesystem::path& boards_dir, std::string_view board_id) {
  auto path = storage::board_file_path(boards_dir, board_id);
  if (!path) return std::nullopt;
  return files::file_stamp(*path);
}

Result<BoardToSend> choose_board_to_send(const std::filesystem::path& boards_dir, const model::BoardData& working,
                                         const ImageFieldSnapshot& snapshot, std::string_view folder_id,
                                         const std::optional<files::FileStamp>& loaded_stamp) {
  // An unchanged stamp spares reading and merging the file.
  if (files::same_file_version(board_file_stamp(boards_dir, working.board.id), loaded_stamp))
    return BoardToSend{BoardToSend::Kind::Unchanged, {}};
  auto merged = TRY(merge_into_current_board_file(boards_dir, working, snapshot));
  if (merged.kind == MergeOutcome::Kind::CloudAdvanced) return BoardToSend{BoardToSend::Kind::CloudAdvanced, {}};
  if (merged.kind == MergeOutcome::Kind::FileMissing) return BoardToSend{BoardToSend::Kind::FileMissing, {}};
  // The merge has already put the upload's own image values in, so a difference left here comes
  // from another save. A change to the viewport or updatedAt alone still counts as Unchanged.
  if (same_board_content(merged.data, working)) return BoardToSend{BoardToSend::Kind::Unchanged, {}};

  // Such a value cannot go out as it stands: it is either a local image source or a cloud path
  // foreign to folder_id.
  auto needs_upload = [&](const std::string& v) {
    return is_local_image_source(v) || is_foreign_board_cloud_path(v, folder_id);
  };
  auto partners = last_images_by_id(working);
  for (const auto& e : merged.data.elements) {
    const auto* image = e.get_if<model::ImageElement>();
    if (!image) continue;
    auto p = partners.find(image->id);
    const model::ImageElement* partner = p == partners.end() ? nullptr : p->second;
    // An image the working copy lacks counts as changed. A change alone does not stop the push,
    // only a changed value that still needs uploading does; a removed thumbnail leaves nothing to
    // upload and is ignored.
    bool src_changed = !partner || partner->src != image->src;
    bool thumb_changed = image->thumbnailSrc &&
                         (!partner || !partner->thumbnailSrc || *partner->thumbnailSrc != *image->thumbnailSrc);
    if ((src_changed && needs_upload(image->src)) || (thumb_changed && needs_upload(*image->thumbnailSrc)))
      return BoardToSend{BoardToSend::Kind::ImageFieldChanged, {}};
  }
  return BoardToSend{BoardToSend::Kind::CurrentFile, std::move(merged.data)};
}

BoardUploadPayload build_upload_payload(const model::BoardData& data, std::string_view user_id,
                                        const std::optional<std::string>& sort_key) {
  BoardUploadPayload p;
  const auto& b = data.board;
  p.board.id = b.id;
  p.board.cloudId = b.cloudId;
  // The owner is the user id passed in, not the one stored in the board.
  p.board.userId = std::string(user_id);
  p.board.name = b.name;
  p.board.parentId = b.parentId;
  p.board.sortKey = sort_key;
  p.board.updatedAt = b.updatedAt;
  p.board.syncVersion = b.syncVersion;
  p.board.synced = b.synced;
  p.board.isTemplate = b.isTemplate;
  // Without a viewport, zoom and pan stay as a new CloudBoard has them.
  if (data.viewport) {
    p.board.zoom = data.viewport->zoom;
    p.board.panX = data.viewport->panX;
    p.board.panY = data.viewport->panY;
  }
  // The element rows are built with the cloud id when there is one, although the header above
  // keeps the local id in its own field.
  const std::string& rows_board = b.cloudId ? *b.cloudId : b.id;
  p.elements.reserve(data.elements.size());
  for (const auto& e : data.elements) p.elements.push_back(local_element_to_cloud(e, rows_board, user_id));
  return p;
}

void mark_board_unsynced(const data_roots::DataRoots& roots, model::BoardData& data) {
  // Cleared before anything can fail, so the flag in memory is right even when boards.json cannot
  // be loaded or saved.
  data.board.synced = false;
  // Resolved once and used for both the load and the save, so the two concern the same data root.
  auto root = roots.current_data_root();
  if (!root) {
    log::warn(kSyncLog, "Failed to persist unsynced state for board {}: {}", data.board.id, root.message());
    return;
  }
  std::optional<std::string> viewer = roots.current_user_id();
  // Held until the function returns, so another writer that takes this lock cannot save between
  // the load and the save and have its change overwritten.
  auto lock = storage::lock_boards_list();
  auto list = storage::load_boards_list_in(*root);
  if (!list) {
    log::warn(kSyncLog, "Failed to persist unsynced state for board {}: {}", data.board.id, list.message());
    return;
  }
  if (auto* entry = storage::find_board_entry(list->boards, data.board.id)) entry->synced = false;
  if (auto saved = storage::save_boards_list_in(*root, *list, viewer); !saved)
    log::warn(kSyncLog, "Failed to persist unsynced state for board {}: {}", data.board.id, saved.message());
}

}  // namespace quenza::cloud::sync
