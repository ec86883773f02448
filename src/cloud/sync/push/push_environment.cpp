/*
 * Prepares what a push works with: the signed-in session and the picture transfers.
 * open_push_session asks for the token, the client and the user id in that order and stops at the
 * first one it cannot get. The two factories return closures that ask for the images folder on
 * each call.
 */
#include "cloud/sync/push/push_environment.h"

#include "cloud/sync/images/image_downloads.h"
#include "cloud/sync/pull/upload_payload.h"

namespace quenza::cloud::sync {

runtime::Task<Result<PushSession>> open_push_session(const PushEnvironment& env) {
  auto token = co_await env.access_token();
  if (!token) co_return std::move(token).error();
  auto client = env.make_client();
  if (!client) co_return std::move(client).error();
  // An unset session_user_id is treated like nobody being signed in, whereas access_token and
  // make_client must be set.
  auto user = env.session_user_id ? env.session_user_id() : std::nullopt;
  if (!user) co_return fail(std::string(kUserNotAuthenticated));
  co_return PushSession{std::move(*token), std::move(*client), std::move(*user)};
}

BoardImageUploader board_image_uploader(const data_roots::DataRoots& roots) {
  // The roots are captured by value, since the closure can outlive the reference passed in.
  return [roots](const CloudClient& client, std::string access_token, std::string folder_id, model::BoardData& board,
                 std::size_t permits) {
    return upload_board_images(roots.images_dir(), client, std::move(access_token), std::move(folder_id), board,
                               permits);
  };
}

namespace {
// The board is held by reference across the download, so the caller must keep it alive until the
// task ends.
runtime::Task<std::size_t> download_pictures(Result<std::filesystem::path> images_dir, CloudClient client,
                                             std::string access_token, const model::BoardData& board) {
  auto got = co_await download_board_images(std::move(images_dir), std::move(client), std::move(access_token), board, 5);
  co_return static_cast<std::size_t>(got.downloaded());
}
}  // namespace

BoardImageDownloader board_image_downloader(const data_roots::DataRoots& roots) {
  return [roots](const CloudClient& client, std::string access_token, const model::BoardData& board) {
    return download_pictures(roots.images_dir(), client, std::move(access_token), board);
  };
}

}  // namespace quenza::cloud::sync
