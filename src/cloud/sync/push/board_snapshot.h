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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The write-back's text made ahead, while the upload's request is on the
// wire: the board under the header the write-back expects to write, with
// each element as its text. Megabytes of a large board are copied here
// rather than after the server answered.
struct SplicedText {
  std::string bytes;
  std::vector<model::TextSpan> spans;  // of each element in bytes
  std::shared_ptr<const std::string> from;  // the texts it was made of
};
// `data`'s text with its elements as `texts` (those of exactly these
// elements), data holding the header the write-back expects; none without
// texts for each element.
std::optional<SplicedText> splice_text_ahead(const model::BoardData& data, const storage::ElementTexts& texts);

// Writes `data` over its file with its elements as `texts` (which must be
// those of exactly these elements), and keeps the written text as the
// board's snapshot for the next save or push: once written, data's elements
// move into the snapshot, so that the write copies none of them. The caller
// holds the board's writer lock. `clear_dirty`: the upload sent everything,
// so the ids saved since the last complete upload are forgotten. `ahead`,
// made of the same texts, is taken when data's real header writes to as
// many bytes as the one it was made under: that header then goes over its
// own, which gives the very bytes of a text made now; otherwise the text is
// made now.
Result<void> write_board_spliced(const std::filesystem::path& boards_dir, model::BoardData& data,
                                 const storage::ElementTexts& texts, bool clear_dirty,
                                 std::optional<SplicedText> ahead = std::nullopt);

// The text write_board_spliced writes: `ahead` with data's header put over
// its own where that gives the same bytes as a text made now, else a text
// made now. Exposed for the tests that hold the two roads to one answer.
SplicedText spliced_board_text(const model::BoardData& data, const storage::ElementTexts& texts,
                               std::optional<SplicedText> ahead);

}  // namespace quenza::cloud::sync
