// The memory of pictures the cloud refuses for good, for the life of the
// process: storage paths the server will never copy onto another board, and
// local files that can never be uploaded as they are. A refused file is not
// read, presigned or sent again, and not reported again, until its size or
// modification time changes. Nothing else clears either memory: not a
// sign-out, not an account switch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/sync/sync_result.h"
#include "files/file_stamp.h"
#include "images/images.h"

namespace quenza::cloud::sync {

enum class RejectedImageCause { oversize, fileTooLarge, unsupportedType, unreadable, cloudRefused };
// The JSON value of the cause in the sync result ("oversize", ...).
std::string_view rejected_image_cause_name(RejectedImageCause cause);

// Size and modification time of a picture file; none when its metadata
// cannot be read. A file without one is never remembered or matched.
using FileFingerprint = files::FileStamp;
std::optional<FileFingerprint> file_fingerprint(const std::filesystem::path& path);

// A picture that will not go to the cloud as it is.
struct ImageRejection {
  std::string file_name;  // shown to the user
  std::string reason;     // completes "'photo.png' was not uploaded: {reason}"
  bool newly_recorded = false;  // first time in this process (for this version of the file)
  bool blocks_sync = true;      // holds the board's push back
  RejectedImageCause cause = RejectedImageCause::unreadable;
  bool operator==(const ImageRejection&) const = default;
};

// --- Storage paths the server refuses to adopt (HTTP 415 "source_unsupported")

// Adds the path; logs one warning on its first insertion only.
void remember_adoption_refused(std::string_view storage_path, const CloudError& refusal);
bool is_adoption_refused(std::string_view storage_path);

// --- Local files given up on

// Records the give-up of the file at `path` (its text is the key; two paths
// differing in case are two entries). Without a fingerprint nothing is
// recorded and nothing is answered. Otherwise the entry is stored, replacing
// an older one, and the rejection answered; it is newly recorded unless the
// replaced entry had the same fingerprint. Logs one warning when new.
std::optional<ImageRejection> remember_upload_give_up(const std::filesystem::path& path,
                                                      const std::optional<FileFingerprint>& fingerprint,
                                                      std::string_view file_name, std::string_view reason,
                                                      RejectedImageCause cause);

// The remembered rejection of this very version of the file (same size and
// modification time), not newly recorded; none when the file was never given
// up or has changed since.
std::optional<ImageRejection> find_upload_give_up(const std::filesystem::path& path,
                                                  const std::optional<FileFingerprint>& fingerprint,
                                                  std::string_view file_name);

// The reason shown for a file the upload read checks refused, and the cause
// it is filed under. Only the file's own faults have one: a failed read of
// the file system or of the read task is tried again at the next sync.
std::string upload_read_error_reason(const images::UploadReadError& error);
std::optional<RejectedImageCause> upload_read_error_cause(const images::UploadReadError& error);

// The rejections the user has not heard of yet (newly recorded ones) as
// entries of the sync result, in order.
std::vector<RejectedImage> to_rejected_images(std::string_view board_id, std::string_view board_name,
                                              const std::vector<ImageRejection>& rejections);

}  // namespace quenza::cloud::sync
