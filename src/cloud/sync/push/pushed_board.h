// After the backend accepted an upload: the board file and its boards.json
// entry learn the cloud id and the new version, and the board is marked
// synced only when nothing was saved since the upload began and the file
// still holds exactly what was sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cloud/client/board_upload.h"
#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/push/board_snapshot.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board_data.h"
#include "storage/board_bookkeeping.h"

namespace quenza::cloud::sync {

enum class PushPersistOutcome { Synced, Raced, RemoteAdvanced, FileMissing };
std::string_view push_persist_outcome_name(PushPersistOutcome outcome);

// The board's edit counter (0 when it has none). Read before the upload
// takes its snapshot of the board.
std::uint64_t board_edit_counter(std::string_view board_id);

// `working` takes the answer's cloud id and version (and, on Synced, synced
// and the new updatedAt). The file's check, the counter's check, the write
// and the boards.json entry happen under the board's writer lock, so a save
// cannot slip between the check and the mark. `texts`, when given, are
// those of working's elements as the file at `loaded_stamp` holds them: a
// file still at that stamp is written with them instead of writing every
// element again, and working's elements then move into the board's
// snapshot (working is left without them). `text_ahead`, made of those
// texts while the request was on the wire, saves making the text again
// (see write_board_spliced).
Result<PushPersistOutcome> persist_pushed_board(const data_roots::DataRoots& roots, model::BoardData& working,
                                                const BoardUploadOutcome& answer,
                                                const ImageFieldSnapshot& snapshot,
                                                std::uint64_t edit_counter_at_start,
                                                const std::optional<model::BoardData>& sent,
                                                const std::optional<files::FileStamp>& loaded_stamp = std::nullopt,
                                                const storage::ElementTexts* texts = nullptr,
                                                std::optional<SplicedText> text_ahead = std::nullopt);

}  // namespace quenza::cloud::sync
