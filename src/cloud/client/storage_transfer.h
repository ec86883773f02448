// Images to and from the object store, through URLs the backend signs.
//
// Every presigned or signed URL is checked first: https, on the backend's own
// origin or on the storage vendor's S3 hosts. The transfers use the storage
// client (no key, no token, no redirects).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The same upload for many pictures of one board in two calls of the
// function instead of two per picture: `presign_images` plans them all, each
// picture's bytes go to the store on their own (`send_image_bytes`, several
// at once if the caller likes), and `complete_images` registers those that
// arrived. Each picture gets its own plan or refusal, in list order; the
// call's own failure stands for every picture. A server without the batch
// modes answers 400 with the code "INVALID_MODE": then the pictures go one
// by one through upload_image_to_storage.
struct PresignResponse {
  std::string path;
  std::optional<std::string> upload_url, upload_id;
  std::vector<std::string> part_urls;
  std::vector<std::uint64_t> part_sizes;
};
using UploadedParts = std::vector<std::pair<std::uint32_t, std::string>>;  // part number, ETag
struct SentImage {
  const ImageUpload* image = nullptr;
  PresignResponse plan;
  UploadedParts parts;
};
inline constexpr std::size_t kImageBatchLimit = 50;  // pictures per batch call, as the function takes them

// Every picture of `images` must be of `board_id`; at most kImageBatchLimit.
CloudResult<std::vector<CloudResult<PresignResponse>>> presign_images(const CloudClient& client,
                                                                      std::string_view access_token,
                                                                      std::string_view board_id,
                                                                      const std::vector<ImageUpload>& images);
// The same plans asked for by type and size alone, before the bytes are in
// hand; a plan only serves bytes of exactly that type and size.
struct ImageToPlan {
  std::string content_type;
  std::uint64_t size_bytes = 0;
};
CloudResult<std::vector<CloudResult<PresignResponse>>> presign_images(const CloudClient& client,
                                                                      std::string_view access_token,
                                                                      std::string_view board_id,
                                                                      const std::vector<ImageToPlan>& images);
// Cancels a planned multipart upload that will not be sent; a failure is
// only logged (the server drops stale pending uploads on its own).
void abort_multipart_upload(const CloudClient& client, std::string_view access_token, const std::string& board_id,
                            const std::string& path, const std::string& upload_id);
// A failed multipart transfer is cancelled before its error is returned.
CloudResult<UploadedParts> send_image_bytes(const CloudClient& client, std::string_view access_token,
                                            const ImageUpload& image, const PresignResponse& plan);
// Each picture's storage path, or its refusal (a refused multipart upload is
// cancelled). At most kImageBatchLimit.
CloudResult<std::vector<CloudResult<std::string>>> complete_images(const CloudClient& client,
                                                                   std::string_view access_token,
                                                                   std::string_view board_id,
                                                                   const std::vector<SentImage>& sent);

}  // namespace quenza::cloud
