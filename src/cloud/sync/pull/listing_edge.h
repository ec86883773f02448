// The rows at the pull watermark's edge. The watermark trails the newest row
// it saw by a margin, so that a change committed late is still listed; the
// rows inside that margin would come back with every pull although this
// device already holds them exactly. They are remembered here, each with the
// `updated_at` it was taken in at, and the next listing leaves out those
// very versions (a later change of the same board still comes). Kept for as
// long as the program runs; a new run lists them once again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/cloud_board.h"

namespace quenza::cloud::sync {

// The most rows a listing leaves out, so the request stays short.
inline constexpr std::size_t kMostRowsLeftOut = 40;

// The query part that leaves out the rows held at the edge of `watermark`
// for the sync state at `state_path` (already encoded), or empty.
std::string held_rows_filter(const std::filesystem::path& state_path, const std::optional<std::string>& watermark);

// After a pull that took in every listed row: the rows newer than the
// watermark it leaves (with those remembered before) are held.
void remember_held_rows(const std::filesystem::path& state_path, const std::vector<model::CloudBoard>& rows,
                        const std::optional<std::string>& watermark);

// After a pull that did not take in every row: nothing is left out next time.
void forget_held_rows(const std::filesystem::path& state_path);

}  // namespace quenza::cloud::sync
