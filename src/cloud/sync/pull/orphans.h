// Local boards whose cloud board is gone: found only against a listing that
// is proven complete, purged when another account owns them, else reported
// and, with auto-delete on, deleted unless they may hold work never uploaded.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "model/boards_list.h"
#include "storage/sync_state.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::sync {

// Boards with a cloud id the listing does not have; none unless `exact`.
std::vector<OrphanedBoard> find_orphaned_boards(const std::vector<model::Board>& boards,
                                                const std::set<std::string>& cloud_ids,
                                                bool exact);

struct OrphanSplit {
  std::vector<OrphanedBoard> to_delete;
  std::vector<OrphanedBoard> keep;
};
// Kept: set aside, unsynced, cloud-detached, or with queued operations.
OrphanSplit partition_orphans_for_auto_delete(const std::vector<model::Board>& listed,
                                              const std::vector<OrphanedBoard>& orphans,
                                              const storage::SyncState& state);

struct RevokedSplit {
  std::vector<OrphanedBoard> revoked;  // owned by another account
  std::vector<OrphanedBoard> orphans;
};
RevokedSplit split_revoked_orphans(const std::vector<model::Board>& boards,
                                   std::vector<OrphanedBoard> orphans,
                                   const std::optional<std::string>& current_user);

// The kept orphans that hold edits never uploaded: the cloud lost the board
// while this computer changed it, which the user settles (keep this
// computer's version, or accept the deletion). One "deleted_remotely"
// conflict each, in orphan order.
std::vector<SyncConflict> deleted_remotely_conflicts(const std::vector<model::Board>& boards,
                                                     const std::vector<OrphanedBoard>& kept);
// That conflict for one board.
SyncConflict deleted_remotely_conflict(const model::Board& board);

// Fills `quarantinedFile` with the newest set-aside file of each orphan that
// was set aside.
void attach_set_aside_file_names(std::vector<OrphanedBoard>& orphans,
                                 const std::vector<std::string>& quarantined_ids,
                                 const std::filesystem::path& boards_dir);

// Takes the deletable orphans out of `ours`, writes the merged board list,
// then removes their files. Answers how many left the list.
Result<std::size_t> auto_delete_orphans(const data_roots::DataRoots& roots,
                                        const std::filesystem::path& boards_dir,
                                        model::BoardList& base, model::BoardList& ours,
                                        const std::vector<OrphanedBoard>& to_delete);

struct RevokedPurge {
  std::size_t purged = 0;
  std::uint64_t images_deleted = 0;
  std::uint64_t queued_ops_dropped = 0;
  std::uint64_t pending_ops_dropped = 0;
  bool sweep_failed = false;
};
// Takes the revoked boards out of `ours`, writes the merged board list, then
// removes their files, the pictures only they use and their queued work. A
// failure after the list was written is a summary with `sweep_failed`.
Result<RevokedPurge> purge_revoked_boards(const data_roots::DataRoots& roots, model::BoardList& base,
                                          model::BoardList& ours,
                                          const std::vector<OrphanedBoard>& revoked);

}  // namespace quenza::cloud::sync
