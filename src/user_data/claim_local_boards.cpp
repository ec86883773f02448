/*
 * Hands what was made while signed out to the signed-in account, in three steps: sync state,
 * boards, quarantine. Queued operations are carried first, under the sync-state lock;
 * transfer_boards then moves the boards, and the quarantine folder is merged last. The steps are
 * not one transaction: a failure in a later step leaves the earlier ones done, and a repeated call
 * finds no local sync file and goes on to the boards.
 */
#include "user_data/claim_local_boards.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "json/writer.h"
#include "files/atomic_write.h"
#include "files/capped_read.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "storage/sync_state.h"
#include "files/move_path.h"
#include "user_data/transfer_boards.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::user_data {
namespace {

namespace log = files::log;

bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

using OperationKey = std::tuple<std::optional<bj::value>, std::optional<bj::value>,
                                std::optional<bj::value>>;

// Identifies an operation by what it does and to which target. An absent member stays nullopt and
// so differs from a JSON null; two operations that lack the same members and agree on the rest
// have equal keys.
OperationKey pending_operation_key(const bj::value& op) {
  auto member = [&](std::string_view key) -> std::optional<bj::value> {
    const auto* o = op.if_object();
    const auto* m = o ? o->if_contains(key) : nullptr;
    return m ? std::optional<bj::value>(*m) : std::nullopt;
  };
  return {member("operationType"), member("targetType"), member("targetId")};
}

}  // namespace

Result<void> carry_sync_state(const fs::path& local_root, const fs::path& user_root,
                              const std::string& user_id) {
  const fs::path local_file = local_root / data_roots::kSyncStateFile;
  const fs::path user_file = user_root / data_roots::kSyncStateFile;
  if (!path_exists(local_file)) return ok();
  auto lock = storage::lock_sync_state();
  bj::value local = TRY(files::read_json_file(local_file));
  if (const auto* o = local.if_object()) {
    const auto* owner = o->if_contains("userId");
    // Only a string userId that differs from this user's stops the carry. A file without one
    // counts as unclaimed and is taken over.
    if (owner && owner->is_string() && owner->get_string() != user_id) {
      log::info(log::kUserData, "Left sync-state.json in local/ - it belongs to another account");
      return ok();
    }
  }
  // With no account file there is nothing to merge, so the local file moves over whole, with its
  // other members. When both exist, only pendingOperations is carried.
  if (!path_exists(user_file)) return files::move_path(local_file, user_file);

  bj::value account = TRY(files::read_json_file(user_file));
  const auto* lo = local.if_object();
  const auto* local_ops = lo ? lo->if_contains("pendingOperations") : nullptr;
  if (local_ops && local_ops->is_array() && !local_ops->get_array().empty()) {
    auto* ao = account.if_object();
    auto* account_ops = ao ? ao->if_contains("pendingOperations") : nullptr;
    if (!account_ops || !account_ops->is_array())
      return fail("sync-state.json pendingOperations is not an array");
    // Holds the keys the account had before the carry. For an operation queued on both sides the
    // account's copy stays and the local one is dropped, which also keeps a retry from adding
    // operations twice.
    std::vector<OperationKey> known;
    for (const auto& op : account_ops->get_array()) known.push_back(pending_operation_key(op));
    std::uint64_t carried = 0;
    for (const auto& op : local_ops->get_array()) {
      if (std::find(known.begin(), known.end(), pending_operation_key(op)) != known.end()) continue;
      account_ops->get_array().push_back(op);
      ++carried;
    }
    TRY(files::atomic_write(user_file, json::to_pretty_text(account)));
    log::info(log::kUserData, "Carried " + std::to_string(carried) +
                                  " pending operation(s) queued while signed out into the "
                                  "user's sync state");
  }
  // Removed only after the merged account file is written. If the removal fails, the operations
  // exist in both files, and the next run skips them by key and tries the removal again.
  if (::unlink(local_file.c_str()) != 0)
    return fail(std::string("Failed to remove local sync-state.json: ") + std::strerror(errno) +
                " (os error " + std::to_string(errno) + ")");
  return ok();
}

Result<migration::MigrationResult> claim_local_boards(const data_roots::DataRoots& roots, const std::string& user_id) {
  // The id is checked before user_data_dir makes a folder path from it.
  TRY(data_roots::validate_user_id(user_id));
  if (roots.current_user_id() != user_id)
    return fail("Local boards can only be claimed by the signed-in user");
  fs::path local = TRY(roots.local_data_dir());
  fs::path account = TRY(roots.user_data_dir(user_id));
  TRY(carry_sync_state(local, account, user_id));

  migration::MigrationResult result;
  result.destination = user_id;
  if (files::count_listed_boards(local / data_roots::kBoardsListFile) == 0) {
    result.timestamp = storage::now_rfc3339();
    return result;
  }
  log::info(log::kUserData, "Claiming local boards for user " + user_id);
  TransferOutcome moved = TRY(transfer_boards(local, account, user_id));
  std::uint64_t files_skipped = moved.files_skipped_conflicts;

  struct stat st;
  const fs::path local_quarantine = local / data_roots::kQuarantineDir;
  // Files that lose a conflict count as skipped. rmdir removes only an empty folder, so if
  // anything is left in the local quarantine the folder stays, and that result is deliberately
  // ignored.
  if (::stat(local_quarantine.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    const fs::path user_quarantine = account / data_roots::kQuarantineDir;
    if (auto made = files::create_dir_all(user_quarantine); !made)
      return fail("Failed to create user quarantine directory: " + made.message());
    files_skipped += TRY(files::merge_directory(local_quarantine, user_quarantine));
    ::rmdir(local_quarantine.c_str());
  }
  if (moved.boards_skipped_conflicts || files_skipped)
    log::info(log::kUserData, "Migration conflicts: " +
                                  std::to_string(moved.boards_skipped_conflicts) +
                                  " boards skipped, " + std::to_string(files_skipped) +
                                  " files skipped (cloud versions kept)");
  result.migrated = true;
  result.boards_count = moved.boards_moved;
  // Copied images reached the account too: 3 moved and 2 copied are reported as 5.
  result.images_count = moved.images_moved + moved.images_copied;
  result.timestamp = storage::now_rfc3339();
  result.boards_skipped_conflicts = moved.boards_skipped_conflicts;
  result.files_skipped_conflicts = files_skipped;
  return result;
}

}  // namespace quenza::user_data
