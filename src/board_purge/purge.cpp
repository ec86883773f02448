/*
 * Deletes boards from disk together with what refers to them: images no surviving board uses,
 * queued offline operations and pending sync operations. purge_boards drives the steps in a fixed
 * order, reading image references while the board files still exist, then deleting the files, then
 * the images, then sweeping the two operation lists. A failed board deletion stops the purge with
 * an error, whereas later failures are logged or flagged in the report, since the boards are gone
 * by then.
 */
#include "board_purge/purge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "offline_queue/queue_file.h"
#include "files/os_error.h"
#include "json/json.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "files/capped_read.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "storage/sync_state.h"
#include "data_roots/data_roots.h"

namespace fs = std::filesystem;

namespace quenza::board_purge {
namespace {

constexpr std::string_view kPurge = "app_lib::board_purge";
constexpr std::string_view kQueue = "app_lib::cloud::offline_queue";
namespace log = files::log;

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Stops at the first file that can't be deleted, leaving earlier ones deleted. A file that is
// already absent is no error, and its cached sync version and snapshot are forgotten all the same.
Result<void> remove_board_files(const fs::path& boards, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    fs::path file = TRY(storage::board_file_path(boards, id));
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && ::unlink(file.c_str()) != 0)
      return files::os_failure("Failed to delete board file " + id + ": ", errno);
    storage::forget_known_sync_version(id);
    storage::forget_element_snapshot(id);
  }
  return ok();
}

std::uint64_t remove_images(const fs::path& images, const ImageRefs& purged,
                            const ImageRefs& surviving) {
  std::error_code ec;
  if (purged.empty() || !fs::is_directory(images, ec)) return 0;
  std::uint64_t deleted = 0;
  for (const auto& ref : purged) {
    // References come from board contents, so only plain file names directly inside the images
    // directory are considered.
    if (ref.find('/') != std::string::npos || ref.find('\\') != std::string::npos) continue;
    // An image shared by a purged and a surviving board stays.
    if (surviving.count(ref)) continue;
    if (!security::validate_image_path(ref)) continue;
    auto file = security::ensure_path_within(images, images / ref);
    if (!file) {
      log::warn(kPurge, "Refusing to delete an image outside the images directory");
      continue;
    }
    struct stat st;
    // lstat does not follow links, so symbolic links and directories are passed over and only
    // regular files are deleted.
    if (::lstat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file->c_str()) != 0) {
      log::warn(kPurge, "Failed to delete image " + ref + ": " + files::os_error(errno));
      continue;
    }
    ++deleted;
  }
  return deleted;
}

Result<std::uint64_t> sweep_offline_queue(const fs::path& root, const std::vector<std::string>& ids) {
  // The lock is taken before the file is read and held until return, so no other holder can change
  // the queue between this read and the write.
  auto lock = TRY(offline_queue::lock_offline_queue());
  const fs::path path = root / offline_queue::kQueueFile;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::uint64_t{0};
  auto read = files::read_file_capped(path, "offline queue", files::kUncappedRead);
  if (!read.ok()) return read.error.as_error();
  auto queue = offline_queue::deserialize_offline_queue(read.text);
  // A queue that can't be parsed is left as it is and counts as nothing dropped, whereas a failed
  // read or write is an error for the caller.
  if (!queue) {
    log::warn(kQueue, "Offline queue is unreadable, leaving it alone during purge: " + queue.message());
    return std::uint64_t{0};
  }
  auto& ops = queue->operations;
  std::size_t before = ops.size();
  std::erase_if(ops, [&](const auto& op) { return contains(ids, op.boardId); });
  std::uint64_t dropped = before - ops.size();
  // With nothing dropped the file is not rewritten and lastModified keeps its value.
  if (dropped == 0) return std::uint64_t{0};
  queue->lastModified = storage::now_rfc3339();
  auto bytes = offline_queue::serialize_offline_queue(*queue);
  if (!bytes) return fail(offline_queue::offline_queue_serialize_error(bytes.error()));
  TRY(files::atomic_write(path, *bytes));
  log::info(kQueue, "Dropped " + std::to_string(dropped) + " queued operation(s) for purged boards");
  return dropped;
}

// Edited as a plain document, so members the state record does not know
// survive the rewrite.
Result<std::uint64_t> sweep_sync_state(const fs::path& root, const std::vector<std::string>& ids) {
  const fs::path path = root / data_roots::kSyncStateFile;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::uint64_t{0};
  auto lock = storage::lock_sync_state();
  auto doc = TRY(files::read_json_file(path));
  auto* object = doc.if_object();
  auto* pending = object ? object->if_contains("pendingOperations") : nullptr;
  if (!pending || !pending->is_array() || pending->get_array().empty()) return std::uint64_t{0};
  auto& array = pending->get_array();
  boost::json::array kept;
  // Survivors are moved out of the array, which leaves its size unchanged, so the subtraction
  // below still counts the dropped ones. If there are none, the emptied-out document is discarded
  // unwritten.
  for (auto& op : array)
    if (pending_operation_survives_purge(ids, op)) kept.push_back(std::move(op));
  std::uint64_t dropped = array.size() - kept.size();
  if (dropped == 0) return std::uint64_t{0};
  array = std::move(kept);
  TRY(files::atomic_write(path, json::to_pretty_text(doc)));
  return dropped;
}

}  // namespace

// An operation is dropped if its boardId is listed, or if it targets a listed id with targetType
// "board". The type check matters because a listed id under another target type is no match.
// Values that are not objects, or lack these string members, survive.
bool pending_operation_survives_purge(const std::vector<std::string>& ids,
                                      const boost::json::value& operation) {
  const auto* o = operation.if_object();
  if (!o) return true;
  if (const auto* b = o->if_contains("boardId"); b && b->is_string() && contains(ids, b->get_string()))
    return false;
  const auto* type = o->if_contains("targetType");
  const auto* target = o->if_contains("targetId");
  if (type && type->is_string() && type->get_string() == "board" && target && target->is_string() &&
      contains(ids, target->get_string()))
    return false;
  return true;
}

bool collect_boards_image_refs(const fs::path& boards_dir, const std::vector<std::string>& ids,
                               ImageRefs& refs) {
  // A failed board does not stop the scan: refs still collects what the others name, and false
  // tells the caller that the set may be incomplete.
  bool all = true;
  for (const auto& id : ids) {
    if (auto checked = security::validate_id(id, "board"); !checked) {
      log::warn(log::kUserData, "Refusing to scan a board with an unsafe id: " + checked.message());
      all = false;
      continue;
    }
    auto read = files::read_file_capped(boards_dir / ("board-" + id + ".json"), "board file");
    if (!read.ok()) {
      log::warn(log::kUserData,
                "Could not scan board " + id + " for image references: " + read.error.message);
      all = false;
      continue;
    }
    if (auto scanned = images::collect_board_image_refs(read.text, id, refs); !scanned) {
      log::warn(log::kUserData,
                "Could not scan board " + id + " for image references: " + scanned.message());
      all = false;
    }
  }
  return all;
}

Result<PurgeReport> purge_boards(const fs::path& root, const std::vector<std::string>& purge_ids,
                                 const std::vector<std::string>& survivors,
                                 const std::vector<std::string>& extra_ids) {
  PurgeReport report;
  std::vector<std::string> accepted;
  for (const auto& id : purge_ids) {
    if (auto checked = security::validate_id(id, "board"); !checked) {
      log::warn(kPurge, "Refusing to purge a board with an unsafe id: " + checked.message());
      ++report.skipped_unsafe_ids;
      continue;
    }
    accepted.push_back(id);
  }
  // With no accepted id nothing on disk is touched, even if extra_ids were given.
  if (accepted.empty()) return report;

  const fs::path boards = root / data_roots::kBoardsDir;
  // Both scans must come before the deletion. A gap in purged only leaves some images behind, so
  // its result is ignored; a gap in surviving could cost a live board its images, so that result
  // is kept.
  ImageRefs purged, surviving;
  (void)collect_boards_image_refs(boards, accepted, purged);
  const bool survivors_scanned = collect_boards_image_refs(boards, survivors, surviving);

  TRY(remove_board_files(boards, accepted));

  if (!survivors_scanned)
    log::warn(kPurge,
              "Not deleting any images: a surviving board could not be scanned, so the set of "
              "images still in use is unknown");
  else
    report.images_deleted = remove_images(root / data_roots::kImagesDir, purged, surviving);

  // From here on a failure sets sweep_failed rather than returning an error, so the second sweep
  // runs even if the first one fails.
  if (auto queued = sweep_offline_queue(root, accepted); queued) {
    report.queued_ops_dropped = *queued;
  } else {
    log::error(kPurge,
               "Purged the boards but could not sweep the offline queue; stale entries for them "
               "may remain and will be refused by the server: " + queued.message());
    report.sweep_failed = true;
  }

  // The extra ids count only for the sync-state sweep. They skip validate_id, but are merely
  // compared with operation members and never become part of a path.
  std::vector<std::string> named = accepted;
  named.insert(named.end(), extra_ids.begin(), extra_ids.end());
  if (auto pending = sweep_sync_state(root, named); pending) {
    report.pending_ops_dropped = *pending;
  } else {
    log::error(kPurge,
               "Purged the boards but could not sweep sync-state pending ops; stale entries for "
               "them may remain: " + pending.message());
    report.sweep_failed = true;
  }
  return report;
}

}  // namespace quenza::board_purge
