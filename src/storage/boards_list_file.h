// boards.json: the list of a data root's boards with their metadata and
// display order, and the one lock under which it is read, changed and
// written.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

// Every read-modify-write of boards.json in this process (storage commands
// and the sync side alike) holds this lock for the whole cycle, so
// concurrent writers cannot drop each other's entries or bring deleted ones
// back. It is never held together with another storage lock.
std::unique_lock<std::mutex> lock_boards_list();

// The list `load_boards_list` gives when there is no file: version "0.4.0".
model::BoardList default_board_list();
// The list the whole-board save starts from when there is no file: "0.2.0".
model::BoardList fallback_board_list();
model::BoardList clone_board_list(const model::BoardList& list);

// Reads boards.json at `path` through the capped read. Nothing when the file
// does not exist. Any other failure to examine it (a folder in the way of a
// path component, permissions) is an error, never an empty list, so that no
// later write can replace a list it could not read.
Result<std::optional<model::BoardList>> read_boards_list_at(const std::filesystem::path& path);

// The same read for an update of the list under lock_boards_list, with the
// file's text beside the list. When the text is byte for byte the one last
// kept by keep_boards_list_text for this path, the list kept with it is
// handed over instead of parsing the text again (a list of 2,000 boards
// parses in about 2 ms; comparing its text takes a twentieth of that).
// Whoever wrote the file, the list is the parse of its text.
struct BoardsListText {
  std::string text;
  model::BoardList list;
};
Result<std::optional<BoardsListText>> read_boards_list_for_update(const std::filesystem::path& path);
// Keeps `list` for the next read_boards_list_for_update of `path` whose file
// text is `text`. `list` must be what reading `text` gives: the list just
// read from it, or the list `text` was written from
// (serialize_board_list_pretty reads back as the same list).
void keep_boards_list_text(const std::filesystem::path& path, std::string text, model::BoardList list);

// The current data root's list (the default list when there is no file).
Result<model::BoardList> load_boards_list(const data_roots::DataRoots& roots);
// Writes the list in viewer order for the current user.
Result<void> save_boards_list(const data_roots::DataRoots& roots, const model::BoardList& list);

// The same for a root and viewer resolved beforehand, for read-modify-write
// cycles under lock_boards_list (which must not resolve the user context
// while holding it):
//   auto root = roots.current_data_root(); auto viewer = roots.current_user_id();
//   auto lock = lock_boards_list();
//   auto list = load_boards_list_in(*root); ...; save_boards_list_in(*root, list, viewer);
Result<model::BoardList> load_boards_list_in(const std::filesystem::path& root);
Result<void> save_boards_list_in(const std::filesystem::path& root, const model::BoardList& list,
                                 const std::optional<std::string>& viewer);

// The bytes of the file: pretty JSON in the record's field order.
std::string serialize_board_list_pretty(const model::BoardList& list);

model::Board* find_board_entry(std::vector<model::Board>& boards, const std::string& id);
const model::Board* find_board_entry(const std::vector<model::Board>& boards,
                                     const std::string& id);

void mark_board_entry_synced(model::BoardList& list, const model::CloudBoard& row);

}  // namespace quenza::storage
