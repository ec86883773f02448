// Writing a board that came from the cloud over its local file without
// losing local work: the file is read and written under the board's file
// lock, an unsynced edit becomes a conflict copy first, and a file that
// cannot be read is never replaced here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "cloud/client/board_fetch.h"
#include "cloud/sync/conflict_copy.h"
#include "core/result.h"
#include "model/board_data.h"
#include "storage/board_file.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::sync {

namespace updated_board {
struct Written {
  std::optional<ConflictCopy> copy;  // its file was written first
  bool copy_listed = false;          // and boards.json names it already
};
struct NotWritten {
  std::string write_error;  // empty: there was nothing to write
};
struct LocalFileUnreadable {
  storage::BoardFileFailure failure;
};
struct LocalEditsKept {};
struct ConflictCopyWriteFailed {
  std::string error;
};
struct WriteFailedAfterCopy {
  ConflictCopy copy;
  std::string error;
  bool copy_listed = false;
};
}  // namespace updated_board

using UpdatedBoardOutcome =
    std::variant<updated_board::Written, updated_board::NotWritten,
                 updated_board::LocalFileUnreadable, updated_board::LocalEditsKept,
                 updated_board::ConflictCopyWriteFailed, updated_board::WriteFailedAfterCopy>;

// Puts a conflict copy whose file was just written into boards.json (its
// sort key minted there is set on `copy.board`).
using ConflictCopyLister = std::function<Result<void>(ConflictCopy& copy)>;

// The disk half of a changed board's download. `incoming` is the cloud
// content (none when it could not be fetched); `entry_synced` is the
// board's `synced` in the board list the pull read. A board listed as
// unsynced had its local version copied by the pull's conflict phase when
// the board's edit counter stood at `copied_at_edit`; a save since then is
// read back and copied again rather than written over. A copy made here is
// listed by `list_copy` before the cloud content replaces the original, so
// a process stopped in between still shows the copy; a copy that cannot be
// listed is taken back and the original left alone.
UpdatedBoardOutcome write_updated_board(const std::filesystem::path& boards_dir,
                                        const std::string& local_id,
                                        std::optional<model::BoardData> incoming,
                                        bool entry_synced,
                                        std::optional<std::uint64_t> copied_at_edit = std::nullopt,
                                        const ConflictCopyLister& list_copy = {});

// The disk half of a single-board pull, for a board the backend answered:
// converted, written under its local id (the first listed board with that
// cloud id, else the cloud id) and its list entry marked synced. None when
// the unsynced local file is not behind the cloud. An unsynced file behind
// the cloud, or one that cannot be read, is left alone and answered with an
// error, so the caller falls back to the full pull, which keeps it.
Result<std::optional<model::BoardData>> pull_fetched_board(const data_roots::DataRoots& roots,
                                                           const std::string& cloud_id,
                                                           const CloudBoardData& fetched);

// The same for a board already converted from its cloud rows.
Result<std::optional<model::BoardData>> pull_converted_board(const data_roots::DataRoots& roots,
                                                             const std::string& cloud_id,
                                                             model::BoardData data);

// The listed board with the data's id takes its cloud metadata and is
// marked synced; boards.json is rewritten under the boards-list lock.
Result<void> update_board_list_entry(const data_roots::DataRoots& roots,
                                     const model::BoardData& written);

}  // namespace quenza::cloud::sync
