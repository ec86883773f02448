// The upload of one board: the road by which every local edit reaches the
// cloud. The caller holds the right to sync the board (the global sync flag
// or the board's claim).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/push/push_environment.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "model/cloud_board.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

// This board's contribution, or a failure text for problems before the
// upload proper and for a failed local finalisation.
runtime::Task<Result<SyncResult>> sync_board_to_cloud(const PushEnvironment& env, std::string board_id,
                                                      std::size_t image_permits);

// The board's live cloud row (none when the cloud has none). Blocking.
CloudResult<std::optional<model::CloudBoard>> fetch_cloud_board_row(const CloudClient& client,
                                                                    std::string_view access_token,
                                                                    std::string_view board_id);

// Whether a board still names a picture that has to reach the cloud.
bool has_pending_local_images(const model::BoardData& board);

}  // namespace quenza::cloud::sync
