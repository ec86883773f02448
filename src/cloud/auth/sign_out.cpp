// Signing out, and what becomes of the account's boards: the user's own
// move to local/, boards of other accounts left in the user's folder go.
#include <boost/json.hpp>

#include <mutex>

#include "board_purge/purge.h"
#include "cloud/auth/auth_requests.h"
#include "cloud/auth/keyring.h"
#include "cloud/auth/session.h"
#include "cloud/auth/token_refresh.h"
#include "json/writer.h"
#include "logging/log.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "data_roots/data_roots.h"
#include "user_data/transfer_boards.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::cloud::auth {
namespace {

constexpr std::string_view kPurgeLog = "app_lib::board_purge";

// Concurrent refused session checks each run the clean-up; one at a time.
std::mutex g_cleanup_mutex;

// What take_out_other_accounts decided. purge_ids and names grow together, so they match index by
// index; cloud_ids can be shorter, because boards without a cloudId add nothing to it. survivors
// holds the readable ids of entries that stay in the list.
struct PurgePlan {
  std::vector<std::string> purge_ids, cloud_ids, survivors, names;
  std::uint64_t skipped = 0;
};

struct PurgeCounts {
  std::uint64_t boards = 0;
  board_purge::PurgeReport report;
  std::uint64_t skipped = 0;
};


// Answers a copy, so the result outlives changes to the JSON object. A value that is not a string
// counts as absent, just like a missing key.
std::optional<std::string> str(const bj::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

// Takes other accounts' boards out of the user's boards.json (under the
// boards-list lock, like every writer of that file) and answers what to purge.
Result<std::optional<PurgePlan>> take_out_other_accounts(const fs::path& list_path, const std::string& user_id) {
  // Held until the function returns, so the read, the edit and the write form one step for
  // everyone who takes this lock.
  auto lock = storage::lock_boards_list();
  std::error_code ec;
  // No list file means there is nothing to take out; the empty optional tells this apart from a
  // plan that has no boards.
  if (!fs::exists(list_path, ec)) return std::optional<PurgePlan>{};
  bj::value root = TRY(files::read_json_file(list_path));
  bj::value* boards = root.is_object() ? root.get_object().if_contains("boards") : nullptr;
  if (!boards || !boards->is_array()) return fail("boards.json missing boards array");
  PurgePlan plan;
  bj::array kept;
  bool removed_any = false;
  for (auto& entry : boards->get_array()) {
    const bj::object* o = entry.if_object();
    std::optional<std::string> owner = o ? str(*o, "userId") : std::nullopt;
    std::optional<std::string> id = o ? str(*o, "id") : std::nullopt;
    // A board with no readable owner counts as the user's own. For user "u1", entries with userId
    // "u1" or with none are kept, while "u2" is taken out.
    bool other = owner && *owner != user_id;
    if (!other) {
      if (id) plan.survivors.push_back(*id);
      kept.push_back(std::move(entry));
      continue;
    }
    // An id that is missing or fails validation never enters purge_ids. The entry stays in the
    // list, and its id, if it has one, is passed on as a survivor.
    if (!id || !security::validate_id(*id, "board")) {
      log::warn(kPurgeLog, "Left a board with a missing or unsafe id in place during purge");
      if (id) plan.survivors.push_back(*id);
      ++plan.skipped;
      kept.push_back(std::move(entry));
      continue;
    }
    plan.purge_ids.push_back(*id);
    if (auto cloud = str(*o, "cloudId")) plan.cloud_ids.push_back(*cloud);
    auto name = str(*o, "name");
    plan.names.push_back(name ? *name : "Untitled");
    removed_any = true;
  }
  // Without a removal the file is left untouched. By now the entries have been moved into kept, so
  // root may not be written out until that array is put back in place of the old one.
  if (!removed_any) return std::optional<PurgePlan>(std::move(plan));
  *boards = std::move(kept);
  // The list is rewritten before any board is purged, so a failed write returns here with the
  // boards' files not yet touched by the purge.
  TRY(files::atomic_write(list_path, json::to_pretty_text(root)));
  return std::optional<PurgePlan>(std::move(plan));
}

// Moves the user's boards into the local data folder. A failure to find either folder is carried
// along as a Result, so it reaches the same log line as a failed transfer. Nothing is returned, so
// the caller goes on to the purge either way.
void release_boards(const data_roots::DataRoots& roots, const std::string& user_id) {
  auto user_root = roots.user_data_dir(user_id);
  auto local_root = user_root ? roots.local_data_dir() : Result<fs::path>(fail(user_root.message()));
  Result<user_data::TransferOutcome> moved =
      local_root ? user_data::transfer_boards(*user_root, *local_root, user_id)
                 : Result<user_data::TransferOutcome>(fail(local_root.message()));
  if (!moved) {
    log::error(kAuthLog, "Sign-out could not release boards to local/; they stay under users/: {}", moved.message());
    return;
  }
  log::info(kAuthLog,
            "Sign-out released {} board(s) to local/ ({} left behind, {} images moved, {} copied, {} board conflicts, "
            "{} file conflicts)",
            moved->boards_moved, moved->boards_left, moved->images_moved, moved->images_copied,
            moved->boards_skipped_conflicts, moved->files_skipped_conflicts);
}

Result<void> purge_other_accounts(const data_roots::DataRoots& roots, const std::string& user_id) {
  // The id is validated before it is used to build the folder path.
  TRY(data_roots::validate_user_id(user_id));
  fs::path user_root = TRY(roots.user_data_dir(user_id));
  auto plan = TRY(take_out_other_accounts(user_root / data_roots::kBoardsListFile, user_id));
  PurgeCounts counts;
  if (plan) counts.skipped = plan->skipped;
  // With nothing to purge, the report keeps its defaults and the summary below is still logged. By
  // this point take_out_other_accounts has returned and released the boards-list lock.
  if (plan && !plan->purge_ids.empty()) {
    counts.report = TRY(board_purge::purge_boards(user_root, plan->purge_ids, plan->survivors, plan->cloud_ids));
    counts.boards = plan->purge_ids.size();
    log::info(kPurgeLog, "Purged {} board(s) owned by another account ({} images deleted, {} queued ops and {} pending ops dropped)",
              counts.boards, counts.report.images_deleted, counts.report.queued_ops_dropped,
              counts.report.pending_ops_dropped);
    // Adds ids refused by the purge to those already left in the list: one from the plan and two
    // from the report make 3.
    counts.skipped += counts.report.skipped_unsafe_ids;
  }
  log::info(kAuthLog,
            "Sign-out purged {} board(s) owned by another account ({} images deleted, {} skipped for an unsafe id, {} "
            "queued ops and {} pending ops dropped)",
            counts.boards, counts.report.images_deleted, counts.skipped, counts.report.queued_ops_dropped,
            counts.report.pending_ops_dropped);
  // A failed sweep is logged but not returned as an error, so the event below is still sent for
  // the purged boards.
  if (counts.report.sweep_failed)
    log::error(kAuthLog,
               "The boards and images above are deleted, but a queue or pending-op sweep failed; stale entries for them "
               "may remain under users/");
  // A count above zero is set only where plan holds a value, which makes plan->names valid here.
  // Names come from the list entries, with "Untitled" for a board that had none.
  if (counts.boards > 0) {
    json::Writer w;
    w.begin_object();
    w.key("count");
    w.uinteger(counts.boards);
    w.key("boardNames");
    w.begin_array();
    for (const auto& n : plan->names) w.string(n);
    w.end_array();
    w.end_object();
    emit_event("team-boards-purged", w.take());
  }
  return ok();
}

}  // namespace

void local_sign_out_cleanup() {
  // A second caller waits for the whole clean-up. It then returns at once if the user id has been
  // cleared, or else runs over what the first one left behind.
  std::lock_guard serial(g_cleanup_mutex);
  auto user_id = data_roots::current_user_id();
  if (!user_id) return;
  auto env = auth_environment();
  if (!env.app_data_dir) {
    log::error(kAuthLog, "Sign-out could not release boards to local/; they stay under users/: {}",
               "no data folder is known");
    return;
  }
  data_roots::DataRoots roots(env.app_data_dir);
  // The user's own boards are released first, and the purge then works on the list that remains in
  // the user's folder. The purge runs even when the release failed.
  release_boards(roots, *user_id);
  if (auto purged = purge_other_accounts(roots, *user_id); !purged)
    log::error(kAuthLog,
               "Sign-out could not purge boards owned by another account: {}. Check whether any board files were "
               "already removed before assuming they are intact.",
               purged.message());
}

// Signs out on this machine whatever the server says. Unreadable credentials, a missing client
// configuration or a failed server call only skip the server's part; a keyring that cannot be
// cleared does stop the sign-out.
runtime::Task<Result<void>> sign_out() {
  auto creds = co_await read_credentials_with_timeout();
  if (creds && creds->access_token) {
    if (auto client = cloud_client_from_env()) {
      std::string token = *creds->access_token;
      auto work = [&] { return server_sign_out(*client, token); };
      (void)co_await runtime::run_blocking(work);
    }
  }
  // Takes the mutex that a refresh holds through its keyring store. A refresh already in flight
  // therefore finishes storing before the credentials are cleared, and cannot put its tokens back
  // afterwards.
  reset_refresh_state();
  auto awaited_1 = co_await clear_credentials_with_timeout();
  // Returning here leaves the boards in place and the user context set, and sends no event, so a
  // later attempt still knows whose boards to clean up.
  if (!awaited_1) co_return std::move(awaited_1).error();
  // Must come before the user id is cleared, because the clean-up looks the user up by it.
  co_await runtime::run_blocking([] { local_sign_out_cleanup(); });
  (void)data_roots::set_current_user_id(std::nullopt);
  emit_auth_token_changed(false);
  log::info(kAuthLog, "User signed out");
  co_return ok();
}

}  // namespace quenza::cloud::auth
