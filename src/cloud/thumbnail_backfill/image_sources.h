// What the cloud image commands share: which storage paths name a raster
// image, where an image's bytes come from (the local copy in the images
// folder, else a signed download), and the run of per-image jobs in chunks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::user_data {
class DataRoots;
}

namespace quenza::cloud::backfill {

inline constexpr std::size_t kImagesInWork = 3;

// A cloud storage path without a ".." segment that does not end in ".svg"
// (in any letter case): SVG images get no rendition and no cloud thumbnail.
bool is_raster_storage_path(std::string_view path);

// The image's bytes: the file of the path's last segment in the images
// folder when it is a regular file, else a signed download. Failures:
// "failed to read local copy: {}" (no download then), "download failed: {}".
// Blocking.
Result<std::string> read_source_image(const std::filesystem::path& images_dir, std::string_view storage_path,
                                      std::string_view access_token, const CloudClient& client);

// Where a command gets the session, the client and the images folder, in
// that order. The commands use the signed-in user's; tests hand in their own.
// Not an aggregate, so that it may be passed by value into a task.
struct CloudImageAccess {
  CloudImageAccess(std::function<Result<std::string>()> token, std::function<Result<CloudClient>()> make_client,
                   std::function<Result<std::filesystem::path>()> folder)
      : access_token(std::move(token)), client(std::move(make_client)), images_dir(std::move(folder)) {}
  std::function<Result<std::string>()> access_token;
  std::function<Result<CloudClient>()> client;
  std::function<Result<std::filesystem::path>()> images_dir;
};
CloudImageAccess signed_in_access(const user_data::DataRoots& roots);

// What every job of one run reads (never writes).
struct ImageWorkContext {
  CloudClient client;
  std::string access_token;
  std::filesystem::path images_dir;
  std::string board_id;
};

// Runs job(0) .. job(count - 1) on the blocking pool, kImagesInWork at a
// time: a chunk starts when every job of the one before has finished.
// Results in job order; a job that throws fails with "{what} failed to join: {}".
using ImageJob = std::function<Result<std::string>(std::size_t)>;
runtime::Task<std::vector<Result<std::string>>> run_in_chunks(std::size_t count, ImageJob job,
                                                              std::string what);

}  // namespace quenza::cloud::backfill
