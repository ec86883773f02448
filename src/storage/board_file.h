// One file per board, "board-{id}.json" in the boards folder of its root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "model/board_data.h"
#include "data_roots/data_roots.h"

namespace quenza::storage {

// The checked, canonical path of the board's file. Does not check the id.
Result<std::filesystem::path> board_file_path(const std::filesystem::path& boards_dir,
                                              std::string_view board_id);

// Refuses a board file whose board id is not the one its name gives: opened,
// the next save would write it under the other id, over the other board.
Result<void> check_board_file_id(std::string_view file_id, std::string_view board_id);

Result<model::BoardData> load_board(const data_roots::DataRoots& roots, std::string_view board_id);

// How a failed read should be treated by the sync side: an Unparseable file
// can be set aside and fetched again, TooLarge is reported, Transient is
// retried later.
struct BoardFileFailure {
  enum class Kind { Unparseable, TooLarge, Transient };
  Kind kind;
  std::string message;
};
struct BoardFileAbsent {};
using BoardFileOutcome = std::variant<BoardFileAbsent, model::BoardData, BoardFileFailure>;

BoardFileOutcome read_board_file(const std::filesystem::path& boards_dir, std::string_view board_id);

// Writes the compact form; the stamp is not kept. For writes that another
// writer may race, use save_board_file or the stale-write guard.
Result<void> write_board_file(const std::filesystem::path& boards_dir, const model::BoardData& data);

// Writes a board that came from the cloud into the current root and records
// it in the bookkeeping maps (under the board's writer lock).
Result<void> save_board_file(const data_roots::DataRoots& roots, const model::BoardData& data);
void note_board_written(const model::BoardData& data);

// The board's sync version ("syncVersion" or "sync_version" in "board"),
// reading nothing else into memory; none for anything that is not a well
// formed board file or carries no version.
std::optional<std::int64_t> probe_board_sync_version(std::string_view text);

}  // namespace quenza::storage
