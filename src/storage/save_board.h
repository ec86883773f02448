// Saving a whole board (and, in patch mode, the board of an element patch):
// checks, the sync-version rebase, the stale-write guard, the bookkeeping
// maps and the board's boards.json entry.
#pragma once

#include <cstdint>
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

namespace quenza::json {
struct Node;
}  // namespace quenza::json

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
// The save_board command's work from its arguments' tree (`board_data`,
// the value of `boardData`): the records read with the element list in
// runs at once, and on each run's thread, while its elements are hot, their
// on-disk cloud sources kept, their clean-ups and checks, and their compact
// text; then save_board_data on the joined records. Whatever the runs cannot
// take (a value that does not read, a short list, another board id than
// the tree's first look gave) goes the usual road:
// `read_usually` (the arguments' own reading, with its refusal), then
// save_board_in. Either road gives the same records, file bytes, answer and
// first error. What is left of the records is moved to `left`, for the
// caller to let go where no answer waits for it.
Result<bool> save_board_from_tree(const json::Node& board_data, const RootFolders& folders,
                                  const std::function<Result<model::BoardData>()>& read_usually,
                                  model::BoardData& left);
// How many saves of this process took the road in runs of
// save_board_from_tree to their end (written or refused), for tests and
// benchmarks to tell which road a save took.
std::uint64_t saves_from_runs();
// Resolves the folders and runs save_board_in on the calling thread.
Result<bool> save_board(const data_roots::DataRoots& roots, model::BoardData data);

// A whole-board save's elements already cleaned, checked and written as
// text in contiguous runs (save_board_from_tree): the first refusal in list
// order, each run's model::to_compact_element_run text, in order, and the
// runs' elements themselves, which the save's element list does not hold
// yet: they are joined into it while the board's file is flushed.
struct CheckedElementRuns {
  Result<void> first_refusal = ok();
  std::vector<std::string> texts;
  std::vector<std::vector<model::Element>> elements;
  std::size_t count = 0;
};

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
//
// `checked_runs`, for a whole-board save: its elements as they already are
// cleaned, checked and written (data.elements then holds none of them until
// the caller joins them), instead of the walk and the element list's text.
Result<bool> save_board_data(model::BoardData& data, const std::filesystem::path& boards_dir,
                             const std::filesystem::path& root,
                             const std::optional<ElementPatchIds>& patch,
                             std::unique_lock<std::mutex> board_lock = {},
                             std::optional<files::FileStamp>* written_stamp = nullptr,
                             std::vector<std::string_view> unchanged_texts = {},
                             const std::function<void()>& beside_write = {},
                             const CheckedElementRuns* checked_runs = nullptr);

// The element list of the board's file; empty when there is no file.
Result<std::vector<model::Element>> read_board_file_elements(const std::filesystem::path& boards_dir,
                                                             const std::string& board_id);

// For two image elements: the on-disk cloud object paths win over a stale
// incoming src or thumbnailSrc.
void keep_cloud_image_sources(const model::Element& on_disk, model::Element& incoming);

std::optional<std::int32_t> read_disk_sync_version(const std::filesystem::path& path);

}  // namespace quenza::storage
