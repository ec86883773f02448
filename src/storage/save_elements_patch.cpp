#include "storage/save_elements_patch.h"

#include <unordered_map>
#include <unordered_set>

#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/element_checks.h"

namespace quenza::storage {

using model::Element;

std::vector<Element> apply_element_patch(std::vector<Element> base, std::vector<Element> changed,
                                         const std::vector<std::string>& removed_ids) {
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

  std::vector<Element> merged;
  merged.reserve(base.size() + table.size());
  for (auto& b : base) {
    if (!removed.empty() && removed.count(b.id())) continue;
    auto it = table.find(b.id());
    if (it == table.end()) {
      merged.push_back(std::move(b));
      continue;
    }
    Element e = std::move(it->second);
    table.erase(it);
    keep_cloud_image_sources(b, e);
    merged.push_back(std::move(e));
  }
  for (const auto& id : order) {
    if (!removed.empty() && removed.count(id)) continue;
    auto it = table.find(id);
    if (it == table.end()) continue;
    merged.push_back(std::move(it->second));
    table.erase(it);
  }
  return merged;
}

Result<bool> save_elements_patch_in(ElementPatch patch, const RootFolders& folders) {
  const std::string id = patch.board.id;
  TRY(security::validate_id(id, "board"));

  ElementPatchIds ids;
  ids.changed.reserve(patch.changed.size());
  for (const auto& e : patch.changed) ids.changed.push_back(e.id());
  ids.removed = patch.removed_ids;

  const auto images_dir = folders.root / user_data::kImagesDir;
  for (auto& e : patch.changed) {
    sanitize_element(e);
    check_image_sources(e, images_dir);
  }

  std::optional<std::vector<Element>> base;
  if (auto known = known_sync_version(id)) base = take_element_snapshot_if_version(id, known->version);
  if (!base) base = TRY(read_board_file_elements(folders.boards_dir, id));

  model::BoardData data;
  data.board = std::move(patch.board);
  data.elements = apply_element_patch(std::move(*base), std::move(patch.changed), patch.removed_ids);
  data.viewport = patch.viewport;

  // A written list has become the snapshot inside the save, under the
  // board's writer lock.
  const bool written = TRY(save_board_data(data, folders.boards_dir, folders.root, ids));
  if (!written) forget_element_snapshot(id);
  return written;
}

Result<bool> save_elements_patch(const user_data::DataRoots& roots, ElementPatch patch) {
  RootFolders folders = TRY(resolve_root_folders(roots));
  return save_elements_patch_in(std::move(patch), folders);
}

}  // namespace quenza::storage
