#include "storage/save_elements_patch.h"

#include <unordered_map>
#include <unordered_set>

#include "storage/stale_write_guard.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/element_checks.h"

namespace quenza::storage {

using model::Element;

std::vector<Element> apply_element_patch(std::vector<Element> base, std::vector<Element> changed,
                                         const std::vector<std::string>& removed_ids,
                                         std::vector<std::size_t>* kept_from) {
  std::unordered_set<std::string_view> removed;
  if (!removed_ids.empty()) removed.insert(removed_ids.begin(), removed_ids.end());

  std::vector<std::string> order;
  std::unordered_map<std::string, Element> table;
  table.reserve(changed.size());
  for (auto& e : changed) {
    std::string id = e.id();
    auto [it, inserted] = table.try_emplace(id, std::move(e));
    if (inserted)
      order.push_back(std::move(id));
    else
      it->second = std::move(e);
  }

  // Merged in the base list itself: a patch changes a few elements of
  // thousands, and the others then stay where they are (they move only to
  // close up behind a removed one).
  if (kept_from) {
    kept_from->clear();
    kept_from->reserve(base.size() + table.size());
  }
  std::size_t out = 0;
  for (std::size_t k = 0; k < base.size(); ++k) {
    Element& b = base[k];
    if (!removed.empty() && removed.count(b.id())) continue;
    auto it = table.empty() ? table.end() : table.find(b.id());
    if (it != table.end()) {
      Element e = std::move(it->second);
      table.erase(it);
      keep_cloud_image_sources(b, e);
      b = std::move(e);
      if (kept_from) kept_from->push_back(kNotFromBase);
    } else if (kept_from) {
      kept_from->push_back(k);
    }
    if (out != k) base[out] = std::move(b);
    ++out;
  }
  base.erase(base.begin() + static_cast<std::ptrdiff_t>(out), base.end());
  base.reserve(out + table.size());
  for (const auto& id : order) {
    if (!removed.empty() && removed.count(id)) continue;
    auto it = table.find(id);
    if (it == table.end()) continue;
    base.push_back(std::move(it->second));
    table.erase(it);
    if (kept_from) kept_from->push_back(kNotFromBase);
  }
  return base;
}

Result<bool> save_elements_patch_in(ElementPatch patch, const RootFolders& folders) {
  const std::string id = patch.board.id;
  TRY(security::validate_id(id, "board"));

  ElementPatchIds ids;
  ids.changed.reserve(patch.changed.size());
  for (const auto& e : patch.changed) ids.changed.push_back(e.id());
  ids.removed = patch.removed_ids;

  const std::optional<std::filesystem::path> images_dir = folders.root / data_roots::kImagesDir;
  for (auto& e : patch.changed) {
    sanitize_element(e);
    check_image_sources(e, images_dir);
  }

  // The base list is read and the merged list written under one hold of
  // the board's writer lock: two patches at once would otherwise both merge
  // into the same base, and the later write would drop the earlier's
  // elements although both answered true.
  auto board_lock = storage::lock_board_file(id);
  std::optional<ElementSnapshot> base;
  if (auto known = known_sync_version(id))
    base = take_element_snapshot_with_texts_if_version(id, known->version);
  if (!base) base.emplace().elements = TRY(read_board_file_elements(folders.boards_dir, id));

  model::BoardData data;
  data.board = std::move(patch.board);
  std::vector<std::size_t> kept_from;
  data.elements =
      apply_element_patch(std::move(base->elements), std::move(patch.changed), patch.removed_ids, &kept_from);
  data.viewport = patch.viewport;

  // The elements the patch left alone are written again as the text they
  // were written as last time (base->texts holds that text until the save
  // is done).
  std::vector<std::string_view> unchanged_texts;
  if (!base->texts.empty()) {
    unchanged_texts.resize(kept_from.size());
    for (std::size_t k = 0; k < kept_from.size(); ++k)
      if (kept_from[k] != kNotFromBase) unchanged_texts[k] = base->texts.at(kept_from[k]);
  }

  // A written list has become the snapshot inside the save, under the
  // board's writer lock.
  const bool written =
      TRY(save_board_data(data, folders.boards_dir, folders.root, ids, std::move(board_lock), nullptr,
                          std::move(unchanged_texts)));
  if (!written) forget_element_snapshot(id);
  return written;
}

Result<bool> save_elements_patch(const data_roots::DataRoots& roots, ElementPatch patch) {
  RootFolders folders = TRY(resolve_root_folders(roots));
  return save_elements_patch_in(std::move(patch), folders);
}

}  // namespace quenza::storage
