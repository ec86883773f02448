/*
 * Runs one pull from start to end. It lists the changed rows and all live cloud ids, plans against
 * the local board list, then passes that list through conflict copies, downloads, pictures, order,
 * metadata and orphans. The phases edit one in-memory list and gather item errors in one result.
 * The list is written before the order adoption and the watermark are recorded, so a run that
 * stops in between repeats work instead of skipping it. The guarded entry point adds the global
 * sync claim and the attempt records.
 */
#include "cloud/sync/pull/pull_run.h"

#include <future>
#include <set>

#include "cloud/client/account_requests.h"
#include "cloud/client/paged_listing.h"
#include "cloud/sync/pull/board_downloads.h"
#include "cloud/sync/pull/board_list_merge.h"
#include "cloud/sync/pull/change_plan.h"
#include "cloud/sync/pull/cloud_sort_keys.h"
#include "cloud/sync/pull/list_metadata.h"
#include "cloud/sync/pull/listing_edge.h"
#include "cloud/sync/pull/missing_pictures.h"
#include "cloud/sync/pull/orphan_phase.h"
#include "cloud/sync/pull/pull_bookkeeping.h"
#include "cloud/sync/sync_attempts.h"
#include "cloud/sync/sync_progress.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "offline_queue/connectivity.h"
#include "storage/board_sync_lock.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {

struct IdListing {
  std::set<std::string> ids;
  bool exact = false;
};

CloudResult<IdListing> list_board_ids(const CloudClient& client, const std::string& token) {
  IdListing out;
  PagedQuery query{client.project_url + "/rest/v1/boards?select=id&deleted_at=is.null&order=id", "board ids"};
  auto verdict = list_paged(client, token, query, [&](std::string_view body) -> Result<std::size_t> {
    auto rows = model::from_text<std::vector<model::BoardIdRow>>(body);
    if (!rows) return std::move(rows).error();
    for (auto& r : *rows) out.ids.insert(std::move(r.id));
    return rows->size();
  });
  if (!verdict) return verdict.error();
  // A missing id proves a board is gone only when the paging finished and the server also gave a
  // total; otherwise the ids are still usable as proof of presence.
  out.exact = verdict->complete && verdict->total.has_value();
  return out;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string s;
  for (const auto& id : ids) s += (s.empty() ? "" : ", ") + id;
  return s;
}

}  // namespace

Result<SyncResult> sync_download(const PullContext& ctx) {
  std::string token = TRY(ctx.access_token ? ctx.access_token() : current_access_token());
  CloudClient client = TRY(ctx.client ? ctx.client() : cloud_client_from_env());
  SyncResult result = new_sync_result();
  auto state_path = TRY(ctx.roots.sync_state_path());
  storage::SyncState start = TRY(storage::load_sync_state(state_path));

  bool adopt_order = !sort_key_column_missing().load() && !start.boardOrderAdopted;
  // A listing by the watermark offers only changed rows. Adopting the order needs every row, and a
  // queued refresh needs rows that may not have changed since.
  bool full_list_pull =
      !start.lastPullWatermark || adopt_order || !start.pendingBoardMetadataRefresh.empty();
  if (start.lastPullWatermark && full_list_pull) {
    if (adopt_order) {
      log::info(kSyncLog, "Adopting cloud board order (#3230): pulling the full board list once, ignoring the watermark");
    } else {
      std::vector<std::string> ids;
      for (const auto& [id, _] : start.pendingBoardMetadataRefresh) ids.push_back(id);
      log::info(kSyncLog,
                "{} board(s) still owe a metadata refresh (#3285): pulling the full board list so their rows are offered again: {}",
                ids.size(), joined(ids));
    }
  }
  std::optional<std::string> watermark = full_list_pull ? std::nullopt : start.lastPullWatermark;

  // A listing by the watermark leaves out the rows this device already
  // holds at its edge; a full listing takes every row, as its callers need.
  std::string held = full_list_pull ? std::string() : held_rows_filter(state_path, watermark);
  // Runs beside the listing of changed rows and borrows `client` and `token`. `get()` is called
  // before either result is checked, so the task has ended by the time an error returns.
  auto id_listing = std::async(std::launch::async, [&] { return list_board_ids(client, token); });
  auto changed = list_cloud_boards(client, token, watermark, held);
  auto ids = id_listing.get();
  if (!changed) return fail(fmt_cloud_error(changed.error()));
  if (!ids) return fail(fmt_cloud_error(ids.error()));
  const std::vector<model::CloudBoard>& rows = *changed;

  model::BoardList list = TRY(storage::load_boards_list(ctx.roots));
  // Copied before any phase edits `list`, so the merged writes get both the starting point and
  // this pull's result.
  model::BoardList base = list;
  log::info(kSyncLog, "Sync download: {} changed cloud boards (since={}), {} total cloud ids, {} local boards",
            rows.size(), watermark ? "Some(\"" + *watermark + "\")" : std::string("None"), ids->ids.size(),
            list.boards.size());

  std::optional<std::string> viewer = ctx.roots.current_user_id();
  PullPlan plan = plan_changed_rows(list.boards, rows, start, storage::now_rfc3339());
  PullFailures failures;
  bool copied = preserve_conflicts(ctx.roots, client, token, plan, list, start, viewer, failures, result);
  // From here on the in-memory list may hold boards whose files exist only
  // because of this pull (conflict copies, new boards): a run that stops
  // early still lists them before it answers.
  auto stop = [&](Error error) -> Result<SyncResult> {
    forget_held_rows(state_path);
    if (auto written = rebuild_merged_board_list(ctx.roots, base, list); !written)
      log::error(kSyncLog, "Could not write the board list before stopping the pull: {}", written.message());
    return error;
  };
  if (copied) {
    // The copies are listed before the cloud versions are written over their
    // originals, so a crash in between loses nothing from view.
    if (auto written = rebuild_merged_board_list(ctx.roots, base, list); !written)
      log::warn(kSyncLog, "Could not list the conflict copies yet: {}", written.message());
  }

  // Counted after the conflict phase, which also works on the plan; with nothing to download no
  // starting event is sent.
  std::uint64_t total = plan.updates.size() + plan.new_boards.size();
  if (total > 0) emit_sync_progress(ctx.emit, "download", 0, total, std::nullopt);
  run_board_downloads(ctx, client, token, plan, list, start, viewer, failures, result);
  fetch_missing_pictures(ctx, client, token, list, result);

  bool order_adopted =
      apply_cloud_sort_keys(list, rows, adopt_order, viewer, sort_key_column_missing().load(), result);
  apply_cloud_list_metadata(ctx.roots, rows, list, start, plan.held_back, full_list_pull, failures, result);

  std::vector<std::string> resumed =
      collect_resumed_detached_ids(list.boards, start.cloudDetachedBoardIds, ids->ids, viewer);
  if (!resumed.empty()) {
    auto cleared = clear_cloud_detached_ids(state_path, resumed);
    if (!cleared) log::error(kSyncLog, "Failed to clear cloud-detached board ids: {}", cleared.message());
    else if (*cleared > 0)
      log::info(kSyncLog, "{} board(s) are no longer cloud-detached and resume syncing (#3203): {}", *cleared,
                joined(resumed));
  }

  // Passes on whether the id listing was exact, since absence from a partial one proves nothing. A
  // failure leaves through `stop`, because new files may already be on disk.
  if (auto handled = handle_orphans(ctx.roots, base, list, ids->ids, ids->exact, result); !handled)
    return stop(std::move(handled).error());

  TRY(rebuild_merged_board_list(ctx.roots, base, list));
  // Removed only after the list without them was written, so no listed board loses its file. Each
  // removal takes that board's file lock, and a failed one leaves just an unlisted file.
  if (!failures.redundant_copies.empty()) {
    if (auto dir = ctx.roots.boards_dir()) {
      for (const auto& id : failures.redundant_copies) {
        auto lock = storage::lock_board_file(id);
        std::error_code ec;
        std::filesystem::remove(*dir / ("board-" + id + ".json"), ec);
      }
    }
  }
  // Recorded after the list holding the new order is on disk; until the flag is stored, the next
  // pull adopts the order again.
  if (order_adopted) {
    if (auto marked = mark_board_order_adopted(state_path); !marked)
      log::warn(kSyncLog, "Failed to record the board-order adoption; it will run again: {}", marked.message());
  }
  // One item error holds the watermark for the whole pull. If a row from 10:00 failed and one from
  // 11:00 succeeded, moving past 11:00 would leave the failed row out of the next listing.
  bool hold = !result.errors.empty();
  auto moved = advance_pull_watermark(state_path, latest_cloud_updated_at(rows), hold);
  if (!moved) {
    forget_held_rows(state_path);
    return std::move(moved).error();
  }
  if (!*moved && hold)
    log::warn(kSyncLog, "Sync download had {} error(s); leaving pull watermark unchanged so the next pull retries",
              result.errors.size());
  // Held rows are left out of the next listing by the watermark, so they are remembered only after
  // a pull without item errors, together with the mark now in force: the new one, or the old one
  // if it did not move.
  if (hold)
    forget_held_rows(state_path);
  else
    remember_held_rows(state_path, rows, *moved ? *moved : start.lastPullWatermark);
  return result;
}

// Takes the context by value because the lambda refers to it from the blocking pool; the coroutine
// frame keeps it alive until the pull ends.
runtime::Task<Result<SyncResult>> sync_download_task(PullContext ctx) {
  co_return co_await runtime::run_blocking([&] { return sync_download(ctx); });
}

runtime::Task<Result<SyncResult>> run_guarded_pull(PullContext ctx) {
  // A refused run returns before `release` exists, so it does not end the other sync's claim, and
  // it records neither an attempt nor a connectivity result.
  if (!storage::try_begin_global_sync()) co_return fail(std::string(kSyncBusy));
  struct Release {
    ~Release() { storage::end_global_sync(); }
  } release;
  Result<SyncResult> outcome = co_await runtime::run_blocking([&] { return sync_download(ctx); });
  // Only a pull that stopped counts as a connectivity failure; one that finished with item errors
  // counts as a success, and its result goes to the attempt log.
  if (!outcome) {
    if (offline_queue::record_connectivity_failure())
      log::warn(kSyncLog, "Connectivity threshold reached, entering offline mode");
    record_sync_attempt(SyncAttemptKind::pull, SyncOutcome(outcome.message()));
  } else {
    offline_queue::record_connectivity_success();
    record_sync_attempt(SyncAttemptKind::pull, SyncOutcome(*outcome));
  }
  co_return outcome;
}

}  // namespace quenza::cloud::sync
