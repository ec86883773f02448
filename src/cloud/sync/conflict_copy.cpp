/*
 * Turns a board into a separate local board and files it in the boards list. make_conflict_copy
 * works in memory and returns the board data, the list entry and the conflict record together;
 * add_conflict_copy_to_board_list gives the entry its place; create_conflict_copy runs both around
 * the disk writes. The copy's file is saved before its list entry, so a failure in between leaves
 * an unlisted file and not an entry without a file.
 */
#include "cloud/sync/conflict_copy.h"

#include "board_order/placement.h"
#include "logging/log.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

using namespace quenza::model;

// Rewrites in place the ids that one element holds of others. A free connector end names no
// element and is skipped.
void remap_references(const RemapTable& table, Element& element) {
  if (auto* image = element.get_if<ImageElement>()) {
    if (image->parentColumn) image->parentColumn = remap_element_id(table, *image->parentColumn);
  } else if (auto* column = element.get_if<ColumnElement>()) {
    for (auto& child : column->children) child = remap_element_id(table, child);
  } else if (auto* connector = element.get_if<ConnectorElement>()) {
    for (ConnectorEndpoint* end : {&connector->startEndpoint, &connector->endEndpoint})
      if (auto* attached = std::get_if<AttachedEndpoint>(&end->data))
        attached->elementId = remap_element_id(table, attached->elementId);
  }
}

}  // namespace

// The result refers into the table or to the id argument itself, so it is valid only as long as
// both are. For an unknown id, remap_references merely assigns the string to itself.
const std::string& remap_element_id(const RemapTable& table, const std::string& id) {
  auto it = table.find(id);
  if (it != table.end()) return it->second;
  log::warn(kSyncLog, "Dangling element reference '{}' not found in remap table; preserving original ID",
            id);
  return id;
}

ConflictCopy make_conflict_copy(const BoardData& source) {
  ConflictCopy copy;
  Board board = source.board;
  board.id = storage::new_uuid_v4();
  board.name = source.board.name + std::string(kConflictCopySuffix);
  // The copy must not share the source's cloud row or its place in the folder. Its sort key is
  // minted later, when the whole list is at hand.
  board.cloudId.reset();
  board.sortKey.reset();
  board.placementPending.reset();
  board.syncVersion = 1;
  board.synced = false;
  board.updatedAt = storage::now_rfc3339();

  RemapTable table;
  // All new ids exist before any element is rewritten, because an element may refer to one that
  // comes later in the list.
  for (const Element& e : source.elements) table[e.id()] = storage::new_uuid_v4();

  copy.data.elements.reserve(source.elements.size());
  for (const Element& e : source.elements) {
    Element c = e;
    ElementCommon& common = c.common();
    common.id = remap_element_id(table, e.id());
    common.syncVersion = 1;
    common.synced = false;
    remap_references(table, c);
    copy.data.elements.push_back(std::move(c));
  }
  copy.data.viewport = source.viewport;
  copy.data.board = board;
  // The board data keeps its own copy of the board, without a sort key; only this list entry
  // receives one.
  copy.board = std::move(board);

  SyncConflict& conflict = copy.conflict;
  conflict.boardId = source.board.id;
  conflict.boardName = source.board.name;
  conflict.localVersion = source.board.syncVersion;
  // This function sees only the local board, so no cloud version is known here.
  conflict.remoteVersion = 0;
  conflict.localModifiedAt = source.board.updatedAt;
  conflict.detectedAt = storage::now_rfc3339();
  conflict.conflictCopyId = copy.board.id;
  return copy;
}

SyncConflict add_conflict_copy_to_board_list(BoardList& list, ConflictCopy copy,
                                             std::optional<std::string> viewer) {
  // An empty user id counts as no viewer.
  if (viewer && viewer->empty()) viewer.reset();
  std::vector<board_order::BoardOrderEntry> entries;
  entries.reserve(list.boards.size());
  for (const Board& b : list.boards) entries.push_back(board_order::BoardOrderEntry::from_board(b));
  auto minted = board_order::mint_folder_end_sort_key(entries, viewer, copy.board.parentId,
                                                      copy.board.isTemplate == true);
  if (minted) {
    copy.board.sortKey = minted.value().key;
    // The keys minted for siblings are stored along with the copy's own. Those entries are marked
    // placementPending, while the copy is not.
    for (const auto& [id, key] : minted.value().sibling_keys) {
      for (Board& b : list.boards) {
        if (b.id != id) continue;
        b.sortKey = key;
        b.placementPending = true;
        break;
      }
    }
  } else {
    log::warn(kSyncLog, "Conflict copy {} gets no sort key: {}", copy.board.id,
              minted.error().display());
  }
  copy.board.placementPending.reset();
  list.boards.push_back(std::move(copy.board));
  return std::move(copy.conflict);
}

Result<SyncConflict> create_conflict_copy(const data_roots::DataRoots& roots,
                                          const BoardData& source) {
  ConflictCopy copy = make_conflict_copy(source);
  if (auto saved = storage::save_board_file(roots, copy.data); !saved)
    return std::move(saved).error();
  auto root = roots.current_data_root();
  if (!root) return std::move(root).error();
  std::optional<std::string> viewer = roots.current_user_id();
  std::string copy_id = copy.board.id;
  SyncConflict conflict;
  {
    // The lock spans both the load and the save, so that an entry written by another holder of the
    // lock in between cannot be lost.
    auto lock = storage::lock_boards_list();
    auto list = storage::load_boards_list_in(*root);
    if (!list) return std::move(list).error();
    conflict = add_conflict_copy_to_board_list(*list, std::move(copy), viewer);
    if (auto written = storage::save_boards_list_in(*root, *list, viewer); !written)
      return std::move(written).error();
  }
  log::info(kSyncLog, "Created conflict copy: {} -> {}", source.board.id, copy_id);
  return conflict;
}

}  // namespace quenza::cloud::sync
