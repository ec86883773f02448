// Which boards a full sync uploads, and the upload of them five at a time
// with "sync-progress" events and every board's outcome folded into the
// run's result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/sync/push/push_environment.h"
#include "cloud/sync/sync_result.h"
#include "model/boards_list.h"
#include "runtime/runtime.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {

inline constexpr std::uint64_t kMaxUploadBoardFileBytes = 134'217'728;
inline constexpr std::size_t kBoardUploadConcurrency = 5;

void merge_sync_result(SyncResult& target, SyncResult part);

// The ids (in the given order) whose board file is larger than the limit;
// only file metadata is read.
std::vector<std::string> find_oversized_board_files(const std::filesystem::path& boards_dir,
                                                    const std::vector<std::string>& board_ids);

struct UploadSelection {
  std::vector<std::string> upload;
  std::vector<std::string> skipped;
};
// The unsynced boards of the list, without the cloud-detached, quarantined
// and oversized ones (which are reported in `result`).
UploadSelection select_boards_to_upload(const PushEnvironment& env, const model::BoardList& list,
                                        const storage::SyncState& state, SyncResult& result);

runtime::Task<void> upload_boards(const PushEnvironment& env, const std::vector<std::string>& board_ids,
                                  SyncResult& result);

}  // namespace quenza::cloud::sync
