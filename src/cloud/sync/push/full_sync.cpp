/*
 * Carries one sync through its fixed order of steps and gathers the outcome in a single
 * SyncResult. sync_all is the outer layer: it claims the global sync, awaits run_full_sync, and
 * then hands the outcome to the connectivity state and the attempt log. A missing token or client,
 * or local lists that cannot be loaded, ends the run with an error. A failed delete pass, pull or
 * sort key push is only logged or noted in the result, and the later steps still run.
 */
#include "cloud/sync/push/full_sync.h"

#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/push/batch_upload.h"
#include "cloud/sync/push/pending_deletes.h"
#include "cloud/sync/push/sort_key_push.h"
#include "cloud/sync/sync_attempts.h"
#include "cloud/sync/sync_progress.h"
#include "logging/log.h"
#include "offline_queue/connectivity.h"
#include "storage/board_sync_lock.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {
namespace {


// Ends the global sync however the command's task ends.
struct GlobalSyncHeld {
  GlobalSyncHeld() = default;
  // A copy would end the global sync a second time when it is destroyed.
  GlobalSyncHeld(const GlobalSyncHeld&) = delete;
  GlobalSyncHeld& operator=(const GlobalSyncHeld&) = delete;
  ~GlobalSyncHeld() { storage::end_global_sync(); }
};

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

}  // namespace

runtime::Task<Result<SyncResult>> run_full_sync(const PushEnvironment& env) {
  SyncResult result = new_sync_result();
  auto token = co_await env.access_token();
  if (!token) co_return std::move(token).error();
  auto client = env.make_client();
  if (!client) co_return std::move(client).error();

  // The lambdas given to run_blocking borrow this coroutine's locals, which live on in its frame
  // while it is suspended. A failure here is logged and leaves the result untouched.
  auto deleted = co_await runtime::run_blocking(
      [&] { return process_pending_board_deletes(env.roots, *client, *token); });
  if (!deleted) {
    log::error(kSyncLog, "Failed to process pending board deletes: {}", deleted.message());
  } else {
    result.boardsDeleted = *deleted;
    if (*deleted > 0) log::info(kSyncLog, "Processed {} pending board delete(s)", *deleted);
  }

  if (env.pull) {
    auto pulled = co_await env.pull();
    // A failed pull becomes an entry in the result instead of ending the run, so local changes are
    // still uploaded.
    if (pulled)
      merge_sync_result(result, std::move(*pulled));
    else
      push_sync_error(result, "cloud", "sync", pulled.message(), true);
  }

  struct Lists {
    model::BoardList list;
    storage::SyncState state;
  };
  // Loaded only now, so that the selection and the sort keys see whatever the pull changed on
  // disk.
  auto lists = co_await runtime::run_blocking([&]() -> Result<Lists> {
    auto list = TRY(storage::load_boards_list(env.roots));
    auto path = TRY(env.roots.sync_state_path());
    auto state = TRY(storage::load_sync_state(path));
    return Lists{std::move(list), std::move(state)};
  });
  if (!lists) co_return std::move(lists).error();

  auto selection = select_boards_to_upload(env, lists->list, lists->state, result);
  // A fresh token: the pull may have taken long enough for the first to run out.
  auto fresh = co_await env.access_token();
  // If no new token can be had, the first one stays in use and the requests below show whether it
  // still works.
  if (fresh) *token = std::move(*fresh);
  auto sorted = co_await runtime::run_blocking(
      [&] { return push_board_sort_keys(env.roots, *client, *token, lists->list, lists->state); });
  if (!sorted) log::warn(kSyncLog, "Failed to push pending board sort keys: {}", sorted.message());
  if (!selection.skipped.empty())
    log::info(kSyncLog,
              "Skipping {} board(s) in the upload phase because they are cloud-detached or have no usable local "
              "board file: {}",
              selection.skipped.size(), join(selection.skipped));
  co_await upload_boards(env, selection.upload, result);
  emit_sync_progress(env.emit, "complete", 0, 0, std::nullopt);
  result.syncedAt = storage::now_rfc3339();
  if (result.success) {
    // The state is changed through a callback instead of saving lists->state, which was loaded
    // before the uploads and would overwrite what has changed since.
    auto recorded = co_await runtime::run_blocking([&]() -> Result<void> {
      auto path = TRY(env.roots.sync_state_path());
      return storage::update_sync_state(path, [&](storage::SyncState& s) { s.lastSyncAt = result.syncedAt; });
    });
    if (!recorded) log::warn(kSyncLog, "Failed to record lastSyncAt after sync: {}", recorded.message());
  }
  co_return result;
}

runtime::Task<Result<SyncResult>> sync_all(const PushEnvironment& env) {
  if (!storage::try_begin_global_sync()) co_return fail(std::string(kSyncBusy));
  // Built only after the claim succeeded: a guard made earlier would, on the busy return, end the
  // sync that another call is running.
  GlobalSyncHeld held;
  auto outcome = co_await run_full_sync(env);
  // Only an error that ended the run counts as a connectivity failure; a result that carries
  // errors of single steps counts as a success.
  if (outcome) {
    offline_queue::record_connectivity_success();
  } else if (offline_queue::record_connectivity_failure()) {
    log::warn(kSyncLog, "Connectivity threshold reached, entering offline mode");
  }
  if (outcome)
    record_sync_attempt(SyncAttemptKind::full_sync, SyncOutcome(*outcome));
  else
    record_sync_attempt(SyncAttemptKind::full_sync, SyncOutcome(outcome.message()));
  co_return outcome;
}

}  // namespace quenza::cloud::sync
