// Pulling one board the cloud says has changed, without a whole pull.
#pragma once

#include <optional>
#include <string>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

// The board file's new content; none when the cloud has no such board or
// the unsynced local file is not behind it. A local file that holds work
// never uploaded, or that cannot be read, is left alone and answered with
// an error, so the caller falls back to the guarded full pull.
Result<std::optional<model::BoardData>> pull_board_by_cloud_id(const data_roots::DataRoots& roots,
                                                               const CloudClient& client,
                                                               const std::string& access_token,
                                                               const std::string& cloud_id);

runtime::Task<Result<std::optional<model::BoardData>>> pull_board_by_cloud_id_task(
    data_roots::DataRoots roots, CloudClient client, std::string access_token, std::string cloud_id);

}  // namespace quenza::cloud::sync
