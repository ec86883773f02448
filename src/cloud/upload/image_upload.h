// One image file of the images folder uploaded to the object store for a
// board, behind a path check that keeps the command inside that folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::cloud::upload {

inline constexpr std::string_view kLog = "app_lib::cloud::upload";

struct CloudUploadResult {
  std::string cloudUrl;  // the stored object's path
  std::uint64_t sizeBytes = 0;
  std::string mimeType;
};

// Where the command gets the images folder, the session and the client, in
// the order it needs them.
struct UploadAccess {
  UploadAccess(std::function<Result<std::filesystem::path>()> folder, std::function<Result<std::string>()> token,
               std::function<Result<CloudClient>()> make_client)
      : images_dir(std::move(folder)), access_token(std::move(token)), client(std::move(make_client)) {}
  std::function<Result<std::filesystem::path>()> images_dir;
  std::function<Result<std::string>()> access_token;
  std::function<Result<CloudClient>()> client;
};

// The path inside the images folder, resolved; "Invalid image path" or
// "Image path is outside the allowed directory" otherwise.
Result<std::filesystem::path> resolve_upload_path(const std::filesystem::path& images_dir,
                                                  const std::string& image_path);

runtime::Task<Result<CloudUploadResult>> upload_image_to_cloud(std::string image_path, std::string board_id,
                                                               UploadAccess access);

// {"success": true, "cloudUrl", "sizeBytes", "mimeType"}
std::string to_json(const CloudUploadResult& result);

}  // namespace quenza::cloud::upload
