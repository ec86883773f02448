#include "cloud/sync/push/push_environment.h"

#include "cloud/sync/images/image_downloads.h"

namespace quenza::cloud::sync {

BoardImageUploader board_image_uploader(const data_roots::DataRoots& roots) {
  return [roots](const CloudClient& client, std::string access_token, std::string folder_id, model::BoardData& board,
                 std::size_t permits) {
    return upload_board_images(roots.images_dir(), client, std::move(access_token), std::move(folder_id), board,
                               permits);
  };
}

namespace {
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
