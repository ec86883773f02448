#include "app/remote_pull.h"

#include "cloud/auth/token_refresh.h"
#include "cloud/client/cloud_client.h"
#include "cloud/realtime/remote_change_commands.h"

namespace quenza::lib {

namespace rt = cloud::realtime;

void install_remote_pull_services() {
  rt::RemotePullServices services;
  services.access_token = [] { return cloud::auth::get_valid_access_token(); };
  services.client = [] { return cloud::cloud_client_from_env(); };
  // The single-board pull and the guarded pull join here once they are in
  // this build; until then a notice leaves the board to the periodic pull.
  services.targeted_pull = [](const shell::CommandRequest&, cloud::CloudClient, std::string,
                              std::string) -> runtime::Task<rt::TargetedPullOutcome> {
    co_return Error("the single-board pull is not available in this build");
  };
  services.full_pull = [](const shell::CommandRequest&) -> runtime::Task<Result<void>> {
    co_return Error("Command `sync_from_cloud` is not available yet");
  };
  rt::set_remote_pull_services(std::move(services));
}

}  // namespace quenza::lib
