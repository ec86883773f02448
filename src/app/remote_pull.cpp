/*
 * Connects the realtime code to the session, the cloud client and the sync pulls by filling one
 * set of functions and handing it over. Nothing is fetched at installation: token and client are
 * asked for anew at each call.
 */
#include "app/remote_pull.h"

#include "cloud/auth/token_refresh.h"
#include "cloud/client/cloud_client.h"
#include "cloud/realtime/remote_change_commands.h"
#include "cloud/sync/commands/sync_commands.h"
#include "cloud/sync/pull/board_pull.h"
#include "data_roots/request_roots.h"

namespace quenza::app {

namespace rt = cloud::realtime;

void install_remote_pull_services() {
  rt::RemotePullServices services;
  services.access_token = [] { return cloud::auth::get_valid_access_token(); };
  services.client = [] { return cloud::cloud_client_from_env(); };
  services.targeted_pull = [](const shell::CommandRequest& request, cloud::CloudClient client,
                              std::string token,
                              std::string cloud_id) -> runtime::Task<rt::TargetedPullOutcome> {
    co_return co_await cloud::sync::pull_board_by_cloud_id_task(
        data_roots::roots_of(request), std::move(client), std::move(token), std::move(cloud_id));
  };
  // The coroutine holds the request by reference, so the caller must keep it alive until the task
  // ends.
  services.full_pull = [](const shell::CommandRequest& request) -> runtime::Task<Result<void>> {
    co_return co_await cloud::sync::run_unanswered_pull(request);
  };
  rt::set_remote_pull_services(std::move(services));
}

}  // namespace quenza::app
