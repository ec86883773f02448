// Applying a change notice from the page's realtime channel: the board it
// names is pulled from the cloud on its own (concurrent notices for one
// board share that one pull), or, without a board id or when that pull
// fails, the guarded pull of every changed board runs instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "model/board_data.h"
#include "runtime/runtime.h"
#include "shell_api/command_request.h"

namespace quenza::cloud::realtime {

// One board's pull: the board as written to its file, nothing (no such row,
// or the local file is not behind), or why it failed.
using TargetedPullOutcome = Result<std::optional<model::BoardData>>;

// What the command needs of the session and the pull; the composition root
// installs them.
struct RemotePullServices {
  std::function<runtime::Task<Result<std::string>>()> access_token;
  std::function<Result<CloudClient>()> client;
  std::function<runtime::Task<TargetedPullOutcome>(const shell::CommandRequest&, CloudClient, std::string token,
                                                   std::string cloud_id)>
      targeted_pull;
  // The guarded full pull (what `sync_from_cloud` runs); its result is not needed.
  std::function<runtime::Task<Result<void>>(const shell::CommandRequest&)> full_pull;
};

// The board to hand back to the page, or nothing (nothing applied, or the
// full pull ran). Errors are the command's failure texts.
runtime::Task<TargetedPullOutcome> apply_remote_change(const RemotePullServices& services,
                                                       const shell::CommandRequest& request, std::string table,
                                                       std::string id);

// For tests: how many boards have a pull in flight (none once all ended),
// and how many callers wait for another's pull.
std::size_t remote_pull_flights_in_progress();
std::size_t remote_pull_followers_waiting();

}  // namespace quenza::cloud::realtime
