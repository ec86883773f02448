/*
 * Fetches one board by its cloud id and hands it on to be stored locally. The blocking function
 * does the work in the order validate, fetch, store, and the task version runs it on the blocking
 * pool.
 */
#include "cloud/sync/board_pull.h"

#include "cloud/client/board_fetch.h"
#include "cloud/sync/board_writes.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::sync {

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
  // A fetch that succeeds without a board is not an error: the caller gets an empty optional and
  // nothing is written.
  if (!fetched->has_value()) return std::optional<model::BoardData>();
  // The first dereference opens the Result, the second the optional checked above.
  return pull_fetched_board(roots, cloud_id, **fetched);
}

// Takes its arguments by value so that they live in the coroutine frame; the lambda refers to them
// from a pool thread after the caller may have moved on.
runtime::Task<Result<std::optional<model::BoardData>>> pull_board_by_cloud_id_task(
    data_roots::DataRoots roots, CloudClient client, std::string access_token, std::string cloud_id) {
  co_return co_await runtime::run_blocking(
      [&] { return pull_board_by_cloud_id(roots, client, access_token, cloud_id); });
}

}  // namespace quenza::cloud::sync
