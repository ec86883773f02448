// Pictures that a board on this device names in cloud storage but the images
// folder lacks, fetched by the next pull whatever road brought the board (a
// road that wrote it before its pictures arrived, an earlier version of this
// app). What a board names is read from its file once and kept with the
// file's stamp, so a pull with nothing new costs a look at each board file
// and at each picture it names, and no request.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/pull/pull_state.h"
#include "model/boards_list.h"

namespace quenza::cloud::sync {

// What the board file just written names, so the next pull need not read it
// again. The file's stamp is taken now: call it right after the write.
void remember_board_pictures(const std::filesystem::path& boards_dir, const std::string& board_id,
                             std::vector<std::string> refs);

// Every listed board's named pictures that are not in the images folder,
// fetched one board after another. One that may still arrive and did not is
// an item error of its board (so the watermark waits and the user sees it);
// one that is refused is not asked for again while this program runs.
void fetch_missing_pictures(const PullContext& ctx, const CloudClient& client, const std::string& access_token,
                            const model::BoardList& list, SyncResult& result);

}  // namespace quenza::cloud::sync
