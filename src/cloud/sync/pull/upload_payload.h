// One upload of one board works on a snapshot of its file taken at the
// start. While it runs the user keeps saving and a pull may write a newer
// cloud version, so every write-back re-reads the file under the board's
// writer lock and carries over only what the upload owns: the cloud id, the
// version, and the image fields it changed itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "cloud/client/board_fetch.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "files/file_stamp.h"
#include "model/board_data.h"
#include "model/cloud_board.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kUserNotAuthenticated = "User not authenticated";

struct SnapshotSources {
  std::string src;
  std::optional<std::string> thumbnailSrc;
};
struct PersistedSources {
  std::vector<std::string> srcs;
  std::vector<std::string> thumbnailSrcs;
};

// What an upload owns of a board's image fields: the values at its start,
// the values it has written itself, and the highest version it has written
// (a file above it was advanced by someone else).
struct ImageFieldSnapshot {
  std::map<std::string, SnapshotSources> snapshotSources;
  std::map<std::string, PersistedSources> persistedSources;
  std::int32_t knownVersion = 0;
};

ImageFieldSnapshot snapshot_image_fields(const model::BoardData& data);

// The board's sortKey in boards.json when it is well formed; a malformed
// key is logged and left out.
std::optional<std::string> stored_sort_key_for_upload(const data_roots::DataRoots& roots,
                                                      std::string_view board_id);

// Only for comparing two versions of a board: the board record without its
// sync bookkeeping and the elements without theirs; the viewport is left out.
boost::json::value board_content_value(const model::BoardData& data);
// board_content_value(a) == board_content_value(b), without building either.
bool same_board_content(const model::BoardData& a, const model::BoardData& b);

struct MergeOutcome {
  enum class Kind { Merged, CloudAdvanced, FileMissing };
  Kind kind = Kind::Merged;
  model::BoardData data;  // the merged file, for Merged
};
// The current file with the working board's cloud id, version and user id
// and the upload's own image fields carried over. The caller holds the
// board's writer lock when it writes the result.
Result<MergeOutcome> merge_into_current_board_file(const std::filesystem::path& boards_dir,
                                                   const model::BoardData& working,
                                                   const ImageFieldSnapshot& snapshot);

enum class PersistOutcome { Written, CloudAdvanced, FileMissing };
std::string_view persist_outcome_name(PersistOutcome outcome);
// Merges and writes under the board's writer lock; the snapshot learns what
// was written. boards.json is not touched.
Result<PersistOutcome> persist_cloud_paths(const data_roots::DataRoots& roots, const model::BoardData& working,
                                           ImageFieldSnapshot& snapshot);

struct BoardToSend {
  enum class Kind { Unchanged, CurrentFile, CloudAdvanced, ImageFieldChanged, FileMissing };
  Kind kind = Kind::Unchanged;
  model::BoardData data;  // the merged file, for CurrentFile
};
// `loaded_stamp`: the file's stamp from before the upload read it; while the
// file still has it, nothing but the upload's own fields can differ.
Result<BoardToSend> choose_board_to_send(const std::filesystem::path& boards_dir, const model::BoardData& working,
                                         const ImageFieldSnapshot& snapshot, std::string_view folder_id,
                                         const std::optional<files::FileStamp>& loaded_stamp = std::nullopt);
// The board file's stamp now (none when it cannot be read).
std::optional<files::FileStamp> board_file_stamp(const std::filesystem::path& boards_dir, std::string_view board_id);
// "the cloud advanced the file", "an image field changed since the upload".
std::string_view board_to_send_reason(BoardToSend::Kind kind);

// The record a push is made from: the board header and one row per element.
struct BoardUploadPayload {
  model::CloudBoard board;
  std::vector<CloudElement> elements;
};
BoardUploadPayload build_upload_payload(const model::BoardData& data, std::string_view user_id,
                                        const std::optional<std::string>& sort_key);

// Clears `synced` on the board in memory and on its boards.json entry
// (under the boards-list lock); a failure is only logged.
void mark_board_unsynced(const data_roots::DataRoots& roots, model::BoardData& data);

// Writes `data` as the board's file and records the write in the bookkeeping
// maps; the caller holds the board's writer lock.
Result<void> write_board_noting(const std::filesystem::path& boards_dir, const model::BoardData& data);

}  // namespace quenza::cloud::sync
