// The incremental save of an open board: the changed elements and removed
// ids are merged onto the last known element list and saved in patch mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/board_data.h"
#include "storage/save_board.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

struct ElementPatch {
  model::Board board;
  std::vector<model::Element> changed;
  std::vector<std::string> removed_ids;
  std::optional<model::ViewportState> viewport;
};

// Replaced elements keep their base position, new ones follow in the order
// of their first appearance, and removal wins over change. `kept_from`, when
// given, gets for each merged element the index in `base` of the element it
// is, untouched, or kNotFromBase for a changed or new one.
inline constexpr std::size_t kNotFromBase = static_cast<std::size_t>(-1);
std::vector<model::Element> apply_element_patch(std::vector<model::Element> base,
                                                std::vector<model::Element> changed,
                                                const std::vector<std::string>& removed_ids,
                                                std::vector<std::size_t>* kept_from = nullptr);

// The file-side work, after the folders are known. True when written.
Result<bool> save_elements_patch_in(ElementPatch patch, const RootFolders& folders);
Result<bool> save_elements_patch(const data_roots::DataRoots& roots, ElementPatch patch);

}  // namespace quenza::storage
