/*
 * Reads boards.json into a board list and writes it back as pretty JSON in viewer order. The load
 * and save functions do not take the list lock themselves, so a caller that changes the list holds
 * it from the read to the write. A one-entry cache with its own mutex lets an update skip the
 * parse when the file still has the text last kept. The low-level reads report a missing file as
 * an empty optional, which load_boards_list_in turns into the default list.
 */
#include "storage/boards_list_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "board_order/viewer_order.h"
#include "model/json_io.h"
#include "files/atomic_write.h"
#include "files/capped_read.h"

namespace fs = std::filesystem;

namespace quenza::storage {

// The lock lasts as long as the returned object, so the caller has to keep it in a variable. The
// mutex is not recursive: a thread that holds it must not call this again.
std::unique_lock<std::mutex> lock_boards_list() {
  static std::mutex m;
  return std::unique_lock<std::mutex>(m);
}

model::BoardList default_board_list() {
  model::BoardList l;
  l.version = "0.4.0";
  return l;
}

model::BoardList fallback_board_list() {
  model::BoardList l;
  l.version = "0.2.0";
  return l;
}

model::BoardList clone_board_list(const model::BoardList& list) { return list; }

Result<std::optional<model::BoardList>> read_boards_list_at(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<model::BoardList>();
    return files::read_error("boards.json", errno).as_error();
  }
  // A file that disappears after the stat is reported as a read error, not as an absent list.
  files::CappedRead r = files::read_file_capped(path, "boards.json");
  if (!r.ok()) return r.error.as_error();
  auto list = model::from_text<model::BoardList>(r.text);
  if (!list) return fail("Failed to parse boards.json: " + list.message());
  return std::optional<model::BoardList>(std::move(list).value());
}

namespace {

// One list, of the path last updated: saves go to one data root at a time.
struct KeptListText {
  std::mutex mutex;
  fs::path path;
  std::string text;
  // Empty before the first keep and again after a handover; path and text count only while this
  // has a value.
  std::optional<model::BoardList> list;
};
KeptListText& kept_list_text() {
  static KeptListText kept;
  return kept;
}

}  // namespace

Result<std::optional<BoardsListText>> read_boards_list_for_update(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<BoardsListText>();
    return files::read_error("boards.json", errno).as_error();
  }
  files::CappedRead r = files::read_file_capped(path, "boards.json");
  if (!r.ok()) return r.error.as_error();
  {
    auto& kept = kept_list_text();
    std::lock_guard lock(kept.mutex);
    // The file is read in full even on a hit, and its text is compared rather than a time stamp,
    // so a change made by another process is noticed.
    if (kept.list && kept.path == path && kept.text == r.text) {
      BoardsListText read{std::move(r.text), std::move(*kept.list)};
      // The list was moved out, but a moved-from optional still has a value: without the reset,
      // the next read of the same text would be given the emptied list. Of two reads with no keep
      // between them, the second therefore parses.
      kept.list.reset();
      kept.text.clear();
      return std::optional<BoardsListText>(std::move(read));
    }
  }
  auto list = model::from_text<model::BoardList>(r.text);
  if (!list) return fail("Failed to parse boards.json: " + list.message());
  return std::optional<BoardsListText>(BoardsListText{std::move(r.text), std::move(list).value()});
}

// Replaces whatever was kept, for any path: after keeping root B's list, the next update read of
// root A parses again.
void keep_boards_list_text(const fs::path& path, std::string text, model::BoardList list) {
  auto& kept = kept_list_text();
  std::lock_guard lock(kept.mutex);
  kept.path = path;
  kept.text = std::move(text);
  kept.list = std::move(list);
}

Result<model::BoardList> load_boards_list_in(const fs::path& root) {
  auto list = TRY(read_boards_list_at(root / data_roots::kBoardsListFile));
  if (!list) return default_board_list();
  return std::move(*list);
}

Result<model::BoardList> load_boards_list(const data_roots::DataRoots& roots) {
  return load_boards_list_in(TRY(roots.current_data_root()));
}

std::string serialize_board_list_pretty(const model::BoardList& list) {
  return model::to_pretty(list);
}

Result<void> save_boards_list_in(const fs::path& root, const model::BoardList& list,
                                 const std::optional<std::string>& viewer) {
  std::string bytes;
  // The list is copied only when its order is wrong; fewer than two boards are in order anyway.
  // The caller's list keeps its own order, which can then differ from the file's.
  if (list.boards.size() >= 2 && !board_order::is_in_viewer_order(list.boards, viewer)) {
    model::BoardList sorted = clone_board_list(list);
    board_order::sort_boards_for_viewer(sorted.boards, viewer);
    bytes = serialize_board_list_pretty(sorted);
  } else {
    bytes = serialize_board_list_pretty(list);
  }
  TRY(files::atomic_write(root / data_roots::kBoardsListFile, bytes));
  return ok();
}

Result<void> save_boards_list(const data_roots::DataRoots& roots, const model::BoardList& list) {
  fs::path root = TRY(roots.current_data_root());
  return save_boards_list_in(root, list, roots.current_user_id());
}

// A linear search that gives the first match, or null. The pointer goes into the vector, so
// adding, removing or sorting boards can leave it dangling or on another board.
model::Board* find_board_entry(std::vector<model::Board>& boards, const std::string& id) {
  for (auto& b : boards)
    if (b.id == id) return &b;
  return nullptr;
}

const model::Board* find_board_entry(const std::vector<model::Board>& boards,
                                     const std::string& id) {
  for (const auto& b : boards)
    if (b.id == id) return &b;
  return nullptr;
}

void mark_board_entry_synced(model::BoardList& list, const model::CloudBoard& row) {
  model::Board* entry = find_board_entry(list.boards, row.id);
  // A row whose board is not listed changes nothing; no entry and no baseline is added for it.
  if (!entry) return;
  entry->name = row.name;
  entry->parentId = row.parentId;
  entry->cloudId = row.cloudId;
  entry->updatedAt = row.updatedAt;
  entry->syncVersion = row.syncVersion;
  entry->synced = true;
  // Adds or replaces the baseline, so that it agrees with the name and parent just put in the
  // entry.
  list.cloudMetadataBaselines[row.id] = model::CloudMetadataBaseline{row.name, row.parentId};
}

}  // namespace quenza::storage
