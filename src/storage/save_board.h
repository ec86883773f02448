// Saving a whole board (and, in patch mode, the board of an element patch):
// checks, the sync-version rebase, the stale-write guard, the bookkeeping
// maps and the board's boards.json entry.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/board_data.h"
#include "files/file_stamp.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

// The changed and removed element ids of a patch save, in argument order.
struct ElementPatchIds {
  std::vector<std::string> changed;
  std::vector<std::string> removed;
};

// The folders of one data root, resolved once so that a sign-in or sign-out
// at the same moment cannot split one save between two roots.
struct RootFolders {
  std::filesystem::path root;
  std::filesystem::path boards_dir;
};
Result<RootFolders> resolve_root_folders(const data_roots::DataRoots& roots);

// The file-side work of the save_board command, after the folders are known:
// keeps on-disk cloud image paths, then save_board_data. True when written,
// false when the file on disk holds a newer sync version. What is left of
// `data` afterwards (the element list of a whole-board save) is still the
// caller's, who may let it go where no answer waits for it.
Result<bool> save_board_in(model::BoardData&& data, const RootFolders& folders);
// Resolves the folders and runs save_board_in on the calling thread.
Result<bool> save_board(const data_roots::DataRoots& roots, model::BoardData data);

// Cleans and rebases `data` in place. In patch mode a written element list
// becomes the board's element snapshot (moved out of `data`), with the text
// of each element as written. `unchanged_texts`, in patch mode: for each
// element that the patch leaves as it was in the snapshot it came from, that
// snapshot's text of it (empty for the others); written as it is instead of
// serialising the element again. Elements of a changed id are always
// serialised anew, whatever text is given for them.
//
// `board_lock`: the board's writer lock (storage::lock_board_file)
// when the caller already holds it, so that what it read for the save (its
// base list, the file's image sources) cannot be replaced by another writer
// before this write; taken here when not held, and held until the board's
// boards.json entry is written too.
//
// `beside_write`: the caller's own work, run while the board's file is
// written and flushed, on the elements as they are written (cleaned and
// rebased; they change no more). Run whenever the write is tried, whether it
// lands or not; not run when the save stops before it (a refusal, a stale
// write).
Result<bool> save_board_data(model::BoardData& data, const std::filesystem::path& boards_dir,
                             const std::filesystem::path& root,
                             const std::optional<ElementPatchIds>& patch,
                             std::unique_lock<std::mutex> board_lock = {},
                             std::optional<files::FileStamp>* written_stamp = nullptr,
                             std::vector<std::string_view> unchanged_texts = {},
                             const std::function<void()>& beside_write = {});

// The element list of the board's file; empty when there is no file.
Result<std::vector<model::Element>> read_board_file_elements(const std::filesystem::path& boards_dir,
                                                             const std::string& board_id);

// For two image elements: the on-disk cloud object paths win over a stale
// incoming src or thumbnailSrc.
void keep_cloud_image_sources(const model::Element& on_disk, model::Element& incoming);

std::optional<std::int32_t> read_disk_sync_version(const std::filesystem::path& path);

}  // namespace quenza::storage
