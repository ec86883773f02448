// What the push side asks of the rest of the program: the data roots, a
// valid access token before each round of requests, the backend client, the
// signed-in user, the page's events, the pull run and the picture transfers.
// The commands fill it from the application; tests and benchmarks fill it
// with a local backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/images/image_uploads.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

using BoardImageUploader = std::function<runtime::Task<ImageUploadSummary>(
    const CloudClient& client, std::string access_token, std::string folder_id, model::BoardData& board,
    std::size_t permits)>;
using BoardImageDownloader = std::function<runtime::Task<std::size_t>(
    const CloudClient& client, std::string access_token, const model::BoardData& board)>;
using PullRun = std::function<runtime::Task<Result<SyncResult>>()>;

struct PushEnvironment {
  explicit PushEnvironment(data_roots::DataRoots data_roots = data_roots::DataRoots({}))
      : roots(std::move(data_roots)) {}

  data_roots::DataRoots roots;
  std::function<runtime::Task<Result<std::string>>()> access_token;
  std::function<Result<CloudClient>()> make_client;
  // The signed-in user's id; none when nobody is signed in.
  std::function<std::optional<std::string>()> session_user_id;
  std::function<void(std::string_view name, std::string payload_json)> emit;
  PullRun pull;
  BoardImageUploader upload_images;
  BoardImageDownloader download_images;
  // Test seam: called after the cloud accepted a board's upload and before
  // the board file learns of it.
  std::function<void(std::string_view board_id)> after_cloud_save;
};

// The signed-in session a push works in: a valid access token, a client of
// the backend and the user's id.
struct PushSession {
  std::string token;
  CloudClient client;
  std::string user_id;
};
// Fails as "User not authenticated" when nobody is signed in.
runtime::Task<Result<PushSession>> open_push_session(const PushEnvironment& env);

// The picture transfers of the images folder of `roots`: uploads and
// adoptions before a push, downloads of a cloud version's pictures.
BoardImageUploader board_image_uploader(const data_roots::DataRoots& roots);
BoardImageDownloader board_image_downloader(const data_roots::DataRoots& roots);

}  // namespace quenza::cloud::sync
