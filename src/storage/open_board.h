// Opening a board: its file brought up to date on the way (older todo
// elements, legacy absolute image paths), written back when that changed it,
// and recorded in the bookkeeping maps for the later saves and uploads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "core/result.h"
#include "model/board_data.h"
#include "user_data/data_roots.h"

namespace quenza::storage {

Result<model::BoardData> get_board(const user_data::DataRoots& roots, std::string_view board_id);

// A seam for tests: called after get_board has read and fixed up a board
// file and before it takes the board's writer lock, which is where a
// concurrent writer can slip in. Empty by default.
void set_open_board_read_hook(std::function<void(std::string_view board_id)> hook);

struct BoardValue {
  // The document's arena: declared first so that it outlives the document.
  // Not shared with the document, which lets the document skip freeing its
  // thousands of small objects one by one.
  std::unique_ptr<boost::json::monotonic_resource> arena;
  boost::json::value document;
  bool todo_migrated = false;

  BoardValue() = default;
  BoardValue(BoardValue&&) = default;
  // Assigning would copy the document into the old arena as it goes away.
  BoardValue& operator=(BoardValue&&) = delete;
};
// Reads, parses and runs the todo migration over a board file's document.
Result<BoardValue> read_board_value(const std::filesystem::path& path);

bool has_legacy_image_paths(const boost::json::array& elements,
                            const std::filesystem::path& images_dir);
bool rewrite_legacy_image_paths(boost::json::array& elements,
                                const std::filesystem::path& images_dir);
Result<std::optional<model::ViewportState>> viewport_from_value(const boost::json::value& v);

}  // namespace quenza::storage
