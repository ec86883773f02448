// When the backend refuses an upload because the cloud board moved on: the
// board as it now stands here becomes a conflict copy, and the cloud version
// is written over the board so that the next upload starts from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/push/push_environment.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

// The copy's file and its boards.json entry, for a caller that holds the
// source board's writer lock (the copy's id is new, so nobody else writes
// its file).
Result<SyncConflict> create_conflict_copy_holding_lock(const std::filesystem::path& root,
                                                       const std::filesystem::path& boards_dir,
                                                       const std::optional<std::string>& viewer,
                                                       const model::BoardData& source);

// Appends the conflict to `result` and, when the cloud has the board,
// replaces `board` with the cloud version. An error text when nothing could
// be kept safely; the caller reports it.
runtime::Task<Result<void>> handle_upload_conflict(const PushEnvironment& env, const CloudClient& client,
                                                   const std::string& access_token, model::BoardData& board,
                                                   const ImageFieldSnapshot& snapshot, SyncResult& result,
                                                   std::int64_t expected, std::int64_t actual);

}  // namespace quenza::cloud::sync
