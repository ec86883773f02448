#include "cloud/sync/pull/board_pull.h"

#include "cloud/client/board_fetch.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/images/board_pictures.h"
#include "cloud/sync/pull/board_writes.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {
constexpr std::string_view kSyncLog = "app_lib::cloud::sync";
}  // namespace

Result<std::optional<model::BoardData>> pull_board_by_cloud_id(const data_roots::DataRoots& roots,
                                                               const CloudClient& client,
                                                               const std::string& access_token,
                                                               const std::string& cloud_id) {
  if (auto ok = security::validate_id(cloud_id, "board"); !ok)
    return Error(format("pull_board_by_cloud_id: invalid id '{}': {}", cloud_id, ok.message()));
  auto fetched = fetch_board_data(client, access_token, cloud_id);
  if (!fetched)
    return Error(format("pull_board_by_cloud_id: fetch failed for {}: {}", cloud_id,
                        fmt_cloud_error(fetched.error())));
  if (!fetched->has_value()) return std::optional<model::BoardData>();
  // The board's pictures come with it, by this road as by the pull: a board
  // written without them would be up to date by its version, so no later
  // pull would bring them. One that may still arrive and did not leaves the
  // board unwritten and behind, for the full pull to try again.
  model::BoardData data = cloud_board_to_local((*fetched)->first, (*fetched)->second);
  PicturesBrought pictures = bring_board_pictures(roots.images_dir(), client, access_token, data);
  if (pictures.problem)
    return Error(format("pull_board_by_cloud_id: {} for {}", *pictures.problem, cloud_id));
  if (pictures.downloaded > 0)
    log::info(kSyncLog, "Downloaded {} images for board {} with its remote change", pictures.downloaded, cloud_id);
  return pull_converted_board(roots, cloud_id, std::move(data));
}

runtime::Task<Result<std::optional<model::BoardData>>> pull_board_by_cloud_id_task(
    data_roots::DataRoots roots, CloudClient client, std::string access_token, std::string cloud_id) {
  co_return co_await runtime::run_blocking(
      [&] { return pull_board_by_cloud_id(roots, client, access_token, cloud_id); });
}

}  // namespace quenza::cloud::sync
