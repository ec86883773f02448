// Attaching what this computer made of a cloud image to its image row: the
// two publication renditions, or a cloud thumbnail. The backend stores the
// WebP bytes and answers where it put them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_error.h"

namespace quenza::cloud {

struct AttachRenditionsResponse {
  std::optional<std::string> publication_medium_path;
  std::optional<std::string> publication_large_path;
};

// Both paths are non-empty on success.
CloudResult<AttachRenditionsResponse> request_attach_renditions(const CloudClient& client,
                                                                std::string_view access_token,
                                                                std::string_view board_id,
                                                                std::string_view storage_path,
                                                                std::string_view medium, std::string_view large);

struct AttachThumbnailResponse {
  std::optional<std::string> thumbnail_path;
};

// The thumbnail path is non-empty on success.
CloudResult<AttachThumbnailResponse> request_attach_thumbnail(const CloudClient& client,
                                                              std::string_view access_token,
                                                              std::string_view board_id,
                                                              std::string_view storage_path,
                                                              std::string_view thumbnail);

}  // namespace quenza::cloud
