// Boards deleted here while they had a cloud copy: the queued deletes in
// sync-state.json go to the backend as soft deletes at the start of every
// full sync; done and hopeless ones leave the queue, the others stay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {

CloudResult<Done> soft_delete_cloud_board(const CloudClient& client, std::string_view board_id,
                                          std::string_view access_token);

// Removes the first operation equal to each given one, under the sync-state
// lock; operations queued meanwhile stay.
Result<void> remove_pending_operations(const std::filesystem::path& sync_state_path,
                                       const std::vector<storage::PendingOperation>& done);

// The number of boards deleted in the cloud. Blocking.
Result<std::uint64_t> process_pending_board_deletes(const data_roots::DataRoots& roots, const CloudClient& client,
                                                    std::string_view access_token);

}  // namespace quenza::cloud::sync
