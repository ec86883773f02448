// Images to and from the object store, through URLs the backend signs.
//
// Every presigned or signed URL is checked first: https, on the backend's own
// origin or on the storage vendor's S3 hosts. The transfers use the storage
// client (no key, no token, no redirects).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_error.h"

namespace quenza::cloud {

inline constexpr std::uint64_t kMaxImageBytes = 52'428'800;
// The object-storage vendor's S3 service domain.
inline constexpr std::string_view kStorageVendorDomain = "wasabisys.com";

CloudResult<boost::urls::url> check_storage_url(std::string_view url, std::string_view backend_url);

CloudResult<std::string> download_storage_image(const CloudClient& client, std::string_view access_token,
                                                std::string_view storage_path);

struct ImageUpload {
  std::string board_id;
  std::string_view bytes;  // the caller keeps them for the call
  std::string filename;
  std::string content_type;
  std::uint32_t width = 0, height = 0;
};

// The stored object's path.
CloudResult<std::string> upload_image_to_storage(const CloudClient& client, std::string_view access_token,
                                                 const ImageUpload& image);

}  // namespace quenza::cloud
