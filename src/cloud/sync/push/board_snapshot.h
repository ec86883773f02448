// A delta push of a large board works from what the last save in this
// process wrote, not from its file: the save keeps the elements it wrote and
// the text of each as the file holds it (storage's element snapshot). While
// the file is still the one that save wrote, the board is that snapshot
// under the file's header, and the write-back after the upload splices the
// same element texts under the new header instead of writing every element
// again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "files/file_stamp.h"
#include "model/board_data.h"
#include "storage/board_bookkeeping.h"

namespace quenza::cloud::sync {

struct SnapshotBoard {
  model::BoardData data;
  storage::ElementTexts texts;  // of data.elements, one each, as the file holds them
  files::FileStamp stamp;       // of the file they came from
  std::int32_t version = 0;     // the snapshot's
};

// The board as its file holds it, from the snapshot, which it takes (the
// elements move, nothing is copied); none when the file is not the one the
// snapshot was written as (another write since, or a save that kept no
// texts), and the caller reads the file. Takes the board's writer lock for
// the check. The id is checked by the caller.
std::optional<SnapshotBoard> board_from_snapshot(const std::filesystem::path& boards_dir, std::string_view board_id);

// A snapshot taken by board_from_snapshot, given back by a push that did
// not write the board: kept again only while the file is still the one it
// was taken from, so that the next save need not read the file.
void give_back_snapshot(const std::filesystem::path& boards_dir, SnapshotBoard taken);

// Writes `data` over its file with its elements as `texts` (which must be
// those of exactly these elements), and keeps the written text as the
// board's snapshot for the next save or push: once written, data's elements
// move into the snapshot, so that the write copies none of them. The caller
// holds the board's writer lock. `clear_dirty`: the upload sent everything,
// so the ids saved since the last complete upload are forgotten.
Result<void> write_board_spliced(const std::filesystem::path& boards_dir, model::BoardData& data,
                                 const storage::ElementTexts& texts, bool clear_dirty);

}  // namespace quenza::cloud::sync
