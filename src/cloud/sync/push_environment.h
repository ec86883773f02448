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
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board_data.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sync {

// What a board's picture upload did: fields rewritten to cloud paths,
// fields whose local picture was not stored, fields skipped while their
// WebP conversion runs, and the pictures refused for good.
struct PushImageRejection {
  std::string file_name;
  std::string reason;
  bool newly_recorded = true;
  bool blocks_sync = true;
  std::string cause;
};
struct PushImageSummary {
  std::vector<PushImageRejection> rejected;
  std::uint64_t uploaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t mid_optimization = 0;
};

using BoardImageUploader = std::function<runtime::Task<PushImageSummary>(
    const CloudClient& client, std::string access_token, std::string folder_id, model::BoardData& board,
    std::size_t permits)>;
using BoardImageDownloader = std::function<runtime::Task<std::size_t>(
    const CloudClient& client, std::string access_token, const model::BoardData& board)>;
using PullRun = std::function<runtime::Task<Result<SyncResult>>()>;

struct PushEnvironment {
  explicit PushEnvironment(user_data::DataRoots data_roots = user_data::DataRoots({}))
      : roots(std::move(data_roots)) {}

  user_data::DataRoots roots;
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

// Until the picture transfers are wired in: every local picture counts as
// not stored, so a board that still names one is held back rather than sent
// with bare file names.
runtime::Task<PushImageSummary> hold_back_local_images(const CloudClient& client, std::string access_token,
                                                       std::string folder_id, model::BoardData& board,
                                                       std::size_t permits);

// The "sync-progress" event (phase, current, total, optional item).
void emit_sync_progress(const PushEnvironment& env, std::string_view phase, std::uint64_t current,
                        std::uint64_t total, const std::optional<std::string>& item);

// RejectedImage entries for the refusals newly recorded in this process.
std::vector<RejectedImage> to_rejected_images(std::string_view board_id, std::string_view board_name,
                                              const std::vector<PushImageRejection>& rejected);

}  // namespace quenza::cloud::sync
