// Opening a board: its file brought up to date on the way (older todo
// elements, legacy absolute image paths), written back when that changed it,
// and recorded in the bookkeeping maps for the later saves and uploads.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "json/lossless.h"
#include "model/board_data.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

Result<model::BoardData> get_board(const data_roots::DataRoots& roots, std::string_view board_id);
// The same open, answering the board as compact JSON text (the get_board
// command's answer); the element list then moves into the snapshot rather
// than being copied.
Result<std::string> get_board_text(const data_roots::DataRoots& roots, std::string_view board_id);

// A seam for tests: called after get_board has read and fixed up a board
// file and before it takes the board's writer lock, which is where a
// concurrent writer can slip in. Empty by default.
void set_open_board_read_hook(std::function<void(std::string_view board_id)> hook);

// A board file's document as written (numbers as their literals, repeated
// keys kept), so that a write-back changes only what the fix-ups change.
struct BoardValue {
  json::LosslessValue document;
  bool todo_migrated = false;
};
// Reads, parses and runs the todo migration over a board file's document.
Result<BoardValue> read_board_value(const std::filesystem::path& path);

// The todo migration of migrate_todo_elements, on a kept-as-written array.
bool migrate_todo_elements(json::LosslessValue& elements);
bool has_legacy_image_paths(const json::LosslessValue& elements,
                            const std::filesystem::path& images_dir);
bool rewrite_legacy_image_paths(json::LosslessValue& elements,
                                const std::filesystem::path& images_dir);

// The records of a board file's document: "board" and "elements" required,
// "viewport" absent or null for none. Messages: "Failed to parse board
// data: {}".
Result<model::BoardData> board_data_from_document(const json::LosslessValue& document);

}  // namespace quenza::storage
