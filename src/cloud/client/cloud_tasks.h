// The cloud client's services as tasks: each runs its blocking requests on
// the runtime's blocking pool, so a worker thread never waits on the network.
// The arguments are copied into the task (they must outlive the requests).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/paged_listing.h"
#include "cloud/client/storage_transfer.h"
#include "runtime/runtime.h"

namespace quenza::cloud {

// Wraps blocking cloud calls in coroutines that hand the work to the blocking pool and return its
// result unchanged. Parameters are taken by value and so live in the coroutine frame; the lambdas
// capture them by reference, which holds because the frame stays suspended at co_await until the
// call has finished. Changing a parameter to a reference or a view would break that, as the
// caller's object could be gone by the time the pool runs the lambda.
inline runtime::Task<CloudResult<std::vector<model::CloudBoard>>> list_cloud_boards_task(
    CloudClient client, std::string access_token, std::optional<std::string> watermark) {
  co_return co_await runtime::run_blocking([&] { return list_cloud_boards(client, access_token, watermark); });
}

// The result has two layers: a failed CloudResult carries the error, while a successful one may
// still hold an empty optional. Callers need to test both before reading the board data.
inline runtime::Task<CloudResult<std::optional<CloudBoardData>>> fetch_board_data_task(CloudClient client,
                                                                                      std::string access_token,
                                                                                      std::string board_id) {
  co_return co_await runtime::run_blocking([&] { return fetch_board_data(client, access_token, board_id); });
}

inline runtime::Task<CloudResult<std::string>> download_storage_image_task(CloudClient client,
                                                                          std::string access_token,
                                                                          std::string storage_path) {
  co_return co_await runtime::run_blocking([&] { return download_storage_image(client, access_token, storage_path); });
}

// `bytes` holds the image the upload's `bytes` view points into.
inline runtime::Task<CloudResult<std::string>> upload_image_to_storage_task(CloudClient client,
                                                                           std::string access_token,
                                                                           std::string bytes, ImageUpload image) {
  // The view is set here, once `bytes` has its final place in the coroutine frame. Whatever view
  // the caller put in `image` is overwritten; one made before the string was moved in could point
  // at the old storage.
  image.bytes = bytes;
  co_return co_await runtime::run_blocking([&] { return upload_image_to_storage(client, access_token, image); });
}

inline runtime::Task<CloudResult<BoardUploadOutcome>> upload_board_via_rpc_task(
    std::string access_token, CloudClient client, model::CloudBoard board, std::vector<CloudElement> elements,
    bool allow_delete_all) {
  // The wrapped function takes the token before the client, unlike the other calls here.
  co_return co_await runtime::run_blocking(
      [&] { return upload_board_via_rpc(access_token, client, board, elements, allow_delete_all); });
}

inline runtime::Task<CloudResult<BoardUploadOutcome>> upload_board_data_task(CloudClient client,
                                                                            std::string access_token,
                                                                            model::CloudBoard board,
                                                                            std::vector<CloudElement> elements) {
  co_return co_await runtime::run_blocking([&] { return upload_board_data(client, access_token, board, elements); });
}

}  // namespace quenza::cloud
