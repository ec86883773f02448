/*
 * Keeps two process-wide tables, each behind its own shared mutex: storage paths whose adoption
 * was refused, and local files given up on, with reason, cause and fingerprint. Recording takes
 * the lock exclusively and logs after releasing it; lookups share the lock. The caller supplies
 * the fingerprint for both recording and lookup, and a give-up is found only while the two are
 * equal. The remaining functions turn upload read errors into a reason and a cause, and pass on to
 * the sync result only the rejections marked as newly recorded.
 */
#include "cloud/sync/images/image_refusals.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "files/capped_read.h"
#include "logging/log.h"

namespace quenza::cloud::sync {
namespace {

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

// Both memories live until the process exits; they are made on first use so
// that no order of static initialisation matters.
struct AdoptionRefusals {
  std::shared_mutex mutex;
  // The transparent comparator lets find take a string_view without building a string for each
  // lookup.
  std::set<std::string, std::less<>> paths;
};
AdoptionRefusals& refused_adoptions() {
  // Never deleted, so a thread still running while static objects are destroyed finds the mutex
  // and the set intact.
  static auto* r = new AdoptionRefusals();
  return *r;
}

struct UploadGiveUp {
  std::string reason;
  FileFingerprint fingerprint;
  RejectedImageCause cause;
};
struct UploadGiveUps {
  std::shared_mutex mutex;
  std::map<std::string, UploadGiveUp, std::less<>> entries;
};
UploadGiveUps& upload_give_ups() {
  static auto* g = new UploadGiveUps();
  return *g;
}

// The path as text, invalid UTF-8 as U+FFFD.
std::string path_key(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  if (files::is_valid_utf8(raw)) return raw;
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t taken = 0;
    // Takes the shortest valid sequence starting at i, of one to four bytes. A byte that starts
    // none becomes one U+FFFD and the scan moves on by one, so the bytes 61 FF C3 A9 give "a",
    // U+FFFD, "é".
    for (std::size_t len = 1; len <= 4 && i + len <= raw.size(); ++len) {
      if (files::is_valid_utf8(std::string_view(raw).substr(i, len))) {
        taken = len;
        break;
      }
    }
    if (taken == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, taken);
      i += taken;
    }
  }
  return out;
}

}  // namespace

std::string_view rejected_image_cause_name(RejectedImageCause cause) {
  switch (cause) {
    case RejectedImageCause::oversize: return "oversize";
    case RejectedImageCause::fileTooLarge: return "fileTooLarge";
    case RejectedImageCause::unsupportedType: return "unsupportedType";
    case RejectedImageCause::unreadable: return "unreadable";
    case RejectedImageCause::cloudRefused: return "cloudRefused";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can still warn when a new cause is left out.
  return "unreadable";
}

std::optional<FileFingerprint> file_fingerprint(const std::filesystem::path& path) {
  return files::file_stamp(path);
}

void remember_adoption_refused(std::string_view storage_path, const CloudError& refusal) {
  bool inserted = false;
  {
    auto& r = refused_adoptions();
    std::unique_lock lock(r.mutex);
    // Insertion and the test for novelty are one step under the lock, so of several threads
    // refusing the same path exactly one logs.
    inserted = r.paths.emplace(storage_path).second;
  }
  if (inserted)
    log::warn(kSyncLog,
              "Will not ask to adopt {} again this session: the server refuses it permanently ({}). A locally "
              "cached copy, if there is one, is still re-uploaded instead",
              storage_path, fmt_cloud_error(refusal));
}

bool is_adoption_refused(std::string_view storage_path) {
  auto& r = refused_adoptions();
  std::shared_lock lock(r.mutex);
  return r.paths.find(storage_path) != r.paths.end();
}

std::optional<ImageRejection> remember_upload_give_up(const std::filesystem::path& path,
                                                      const std::optional<FileFingerprint>& fingerprint,
                                                      std::string_view file_name, std::string_view reason,
                                                      RejectedImageCause cause) {
  // Without a fingerprint a later version of the file could not be told from this one, so the
  // entry would never expire.
  if (!fingerprint) return std::nullopt;
  std::string key = path_key(path);
  bool newly = true;
  {
    auto& g = upload_give_ups();
    std::unique_lock lock(g.mutex);
    auto [it, inserted] = g.entries.try_emplace(key);
    // A key just inserted holds a default entry, so its fingerprint means nothing and is not
    // compared. Recording one version twice gives newly true, then false; after a change of size
    // it is true again.
    if (!inserted && it->second.fingerprint == *fingerprint) newly = false;
    // Overwrites even when the fingerprint is the same, so the latest reason and cause are the
    // ones later lookups answer.
    it->second = UploadGiveUp{std::string(reason), *fingerprint, cause};
  }
  if (newly)
    log::warn(kSyncLog,
              "Will not try to upload {} again this session: {}. It stays on this computer, and nothing is "
              "presigned for it again",
              key, reason);
  return ImageRejection{std::string(file_name), std::string(reason), newly, true, cause};
}

std::optional<ImageRejection> find_upload_give_up(const std::filesystem::path& path,
                                                  const std::optional<FileFingerprint>& fingerprint,
                                                  std::string_view file_name) {
  if (!fingerprint) return std::nullopt;
  std::string key = path_key(path);
  auto& g = upload_give_ups();
  std::shared_lock lock(g.mutex);
  auto it = g.entries.find(key);
  // An entry for an older version is not erased here, as the lock is only shared; the next give-up
  // of the file overwrites it.
  if (it == g.entries.end() || !(it->second.fingerprint == *fingerprint)) return std::nullopt;
  // The reason is copied while the lock is held, because a writer may replace the entry as soon as
  // it is released.
  return ImageRejection{std::string(file_name), it->second.reason, false, true, it->second.cause};
}

std::string upload_read_error_reason(const images::UploadReadError& error) {
  using K = images::UploadReadError::Kind;
  switch (error.kind) {
    case K::TooLarge: return "it is larger than 50 MB";
    case K::Empty: return "it is empty";
    case K::UnsupportedType: return "its file type is not supported";
    case K::Undecodable: return "it is not a readable image";
    case K::TooManyPixels:
      // The text continues "was not uploaded:", so 20000 by 10000 gives "it is too large to open
      // (20000×10000 pixels)".
      return format("it is {}", format("too large to open ({}×{} pixels)", error.width, error.height));
    default: return "it is not on this computer";
  }
}

// Keep its cases in step with upload_read_error_reason: the kinds that fall to the default there
// have no cause here, and so nothing to file a give-up under.
std::optional<RejectedImageCause> upload_read_error_cause(const images::UploadReadError& error) {
  using K = images::UploadReadError::Kind;
  switch (error.kind) {
    case K::TooLarge: return RejectedImageCause::fileTooLarge;
    case K::Empty: return RejectedImageCause::unreadable;
    case K::UnsupportedType: return RejectedImageCause::unsupportedType;
    case K::Undecodable: return RejectedImageCause::unreadable;
    case K::TooManyPixels: return RejectedImageCause::oversize;
    default: return std::nullopt;
  }
}

std::vector<RejectedImage> to_rejected_images(std::string_view board_id, std::string_view board_name,
                                              const std::vector<ImageRejection>& rejections) {
  std::vector<RejectedImage> out;
  for (const auto& r : rejections) {
    if (!r.newly_recorded) continue;
    out.push_back(RejectedImage{std::string(board_id), std::string(board_name), r.file_name, r.reason,
                                std::string(rejected_image_cause_name(r.cause)), r.blocks_sync});
  }
  return out;
}

}  // namespace quenza::cloud::sync
