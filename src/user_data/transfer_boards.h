// Moving one account's boards from one data root into another: their
// boards.json entries, their files and the images they use. Nothing in the
// destination is ever overwritten. A transfer that fails part way undoes
// what it moved, and one that is retried after an undo that itself failed
// finishes the earlier move, so every board ends listed in exactly one root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "board_purge/purge.h"
#include "core/result.h"

namespace quenza::user_data {

struct TransferOutcome {
  std::uint64_t boards_moved = 0;
  std::uint64_t boards_left = 0;
  std::uint64_t images_moved = 0;
  std::uint64_t images_copied = 0;
  std::uint64_t boards_skipped_conflicts = 0;
  std::uint64_t files_skipped_conflicts = 0;
  bool operator==(const TransferOutcome&) const = default;
};

Result<TransferOutcome> transfer_boards(const std::filesystem::path& source_root,
                                        const std::filesystem::path& destination_root,
                                        const std::string& user_id);

struct ImageTransferCounts {
  std::uint64_t moved = 0;
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
};
// Every path moved or copied into the destination is recorded in `moves`
// (from, to) or `copies` (to), so that a later failure can undo it.
struct TransferJournal {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  std::vector<std::filesystem::path> copies;
};
Result<ImageTransferCounts> transfer_images(const std::filesystem::path& source_images,
                                            const std::filesystem::path& destination_images,
                                            const board_purge::ImageRefs& moved_refs,
                                            const board_purge::ImageRefs& kept_refs,
                                            bool kept_all_scanned, bool none_kept,
                                            TransferJournal& journal);

// For tests: called at each named point of a transfer ("boards", "images",
// "destination list", "source list"); an error returned there fails the
// transfer at that point, as a full disk would.
using TransferFaultHook = std::function<Result<void>(std::string_view point)>;
void set_transfer_fault_hook(TransferFaultHook hook);

}  // namespace quenza::user_data
