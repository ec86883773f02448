/*
 * Downloads the content of the boards a pull has planned, writes their files from up to five
 * threads, and folds the outcomes into the pull's list and result on the calling thread alone.
 * Each task hands back a value describing what happened and touches neither `list` nor `result`.
 * The updates run first and are folded in plan order; only then do the new boards run, sorted for
 * the viewer. The tasks share the `done` counter, which spans both batches, and boards.json, which
 * a task changes under the list lock when it has made a conflict copy.
 */
#include "cloud/sync/pull/board_downloads.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>
#include <variant>

#include "board_order/sort_keys.h"
#include "board_order/viewer_order.h"
#include "cloud/client/board_fetch.h"
#include "cloud/sync/conflict_copy.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/pull/missing_pictures.h"
#include "cloud/sync/pull/set_aside.h"
#include "cloud/sync/sync_progress.h"
#include "logging/log.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/ids_and_time.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;
using namespace updated_board;

template <class T>
using TaskOutcome = std::variant<T, std::string>;  // the result, or why the task died

// Runs `work(i)` for i in [0, n), at most five at a time; results by index.
template <class T>
std::vector<TaskOutcome<T>> five_at_a_time(std::size_t n, const std::function<T(std::size_t)>& work) {
  // One slot per index, each written only by the worker that claimed that index, so the slots need
  // no lock. The optional lets a slot start empty without T having to be default constructible.
  std::vector<std::optional<TaskOutcome<T>>> slots(n);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add gives out each index once. With n = 7, five workers claim 0 to 4, the first ones
    // free take 5 and 6, and every later claim is 7 or more and ends its worker.
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      // An exception leaving a thread's function would end the whole process, so it becomes the
      // slot's second alternative instead. The alternatives are chosen by index, which stays
      // unambiguous even if T is itself a string.
      try {
        slots[i].emplace(std::in_place_index<0>, work(i));
      } catch (const std::exception& e) {
        slots[i].emplace(std::in_place_index<1>, e.what());
      } catch (...) {
        slots[i].emplace(std::in_place_index<1>, "unknown failure");
      }
    }
  };
  std::vector<std::thread> threads;
  std::size_t count = std::min(n, kBoardDownloadsAtOnce);
  // Counting starts at 1 because the calling thread works too: five at once means four extra
  // threads, a single item needs none, and with n = 0 nothing runs.
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(worker);
  if (count > 0) worker();
  // The workers hold references to the locals of this function, so all of them must have ended
  // before it returns. Joining also makes their slot writes visible here.
  for (auto& t : threads) t.join();
  std::vector<TaskOutcome<T>> out;
  out.reserve(n);
  // Every index below n was claimed and both the success and the catch paths fill the slot, so
  // each optional holds a value here.
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// As fetch_content builds it, `content` comes with data, `failed` with an error, and
// `no_such_board` with neither. Callers dereference the optionals on the strength of that pairing.
struct Fetched {
  ContentFetch status = ContentFetch::failed;
  std::optional<CloudBoardData> data;
  std::optional<CloudError> error;
};

Fetched fetch_content(const DownloadEnv& env, const model::CloudBoard& row) {
  std::string content_id = row.cloudId.value_or(row.id);
  auto fetched = fetch_board_data(env.client, env.token, content_id);
  // Two layers are told apart: a failed request gives `failed` and can be tried again, while a
  // successful request with an empty answer means the cloud has no such board.
  if (!fetched) return {ContentFetch::failed, std::nullopt, fetched.error()};
  if (!fetched->has_value()) return {ContentFetch::no_such_board, std::nullopt, std::nullopt};
  return {ContentFetch::content, std::move(**fetched), std::nullopt};
}

// The board's pictures; a problem when one that could still arrive did not.
std::optional<DownloadProblem> bring_pictures(const DownloadEnv& env, const model::BoardData& data,
                                              std::string_view board_id, std::string_view what,
                                              std::vector<std::string>& refs) {
  auto images = env.ctx.roots.images_dir();
  if (!images)
    log::warn(kSyncLog, "Cannot resolve images directory, skipping image downloads: {}", images.message());
  // An unresolved images folder does not stop here; its error is passed on, and `problem` in the
  // answer decides whether the board may be written.
  PicturesBrought brought = bring_board_pictures(images, env.client, env.token, data, env.ctx.pictures);
  // Filled even when a problem is returned. The callers use it only after the board file has been
  // written.
  refs = std::move(brought.refs);
  if (brought.downloaded > 0)
    log::info(kSyncLog, "Downloaded {} images for {} board {}", brought.downloaded, what, board_id);
  if (!brought.problem) return std::nullopt;
  return DownloadProblem{std::move(*brought.problem), {}};
}

// fetch_add returns the old count, so adding 1 includes this board and concurrent tasks get
// distinct numbers. Every normal way out of a task reports once; a task that throws before this
// leaves the count short of the total.
void report_progress(const DownloadEnv& env, const std::string& board_id) {
  std::uint64_t n = env.done.fetch_add(1) + 1;
  emit_sync_progress(env.ctx.emit, "download", n, env.total, board_id);
}

// Makes the list entry agree with the cloud row, so it must run only when the local state may be
// called synced. An id without an entry is ignored, and a row without a userId keeps the entry's
// own.
void take_entry_from_row(model::BoardList& list, const std::string& id, const model::CloudBoard& row) {
  model::Board* b = storage::find_board_entry(list.boards, id);
  if (!b) return;
  b->name = row.name;
  b->syncVersion = row.syncVersion;
  b->synced = true;
  b->cloudId = row.id;
  b->parentId = row.parentId;
  if (row.userId) b->userId = row.userId;
  // False is stored as an absent field, not as false, and a row that does not mention the flag
  // leaves the entry's value alone.
  if (row.isTemplate) {
    if (*row.isTemplate) b->isTemplate = true;
    else b->isTemplate.reset();
  }
  b->updatedAt = storage::now_rfc3339();
}

void mark_unsynced(model::BoardList& list, const std::string& id) {
  if (model::Board* b = storage::find_board_entry(list.boards, id)) b->synced = false;
}

void record_problem(SyncResult& result, const std::string& id, const DownloadProblem& p) {
  if (p.cloud_error) {
    push_cloud_sync_error(result, id, *p.cloud_error, false);
    // Prefixes the error pushed on the line before, so nothing may be added to `result.errors`
    // between the two.
    result.errors.back().message = "Failed to fetch board content: " + result.errors.back().message;
  } else {
    push_sync_error(result, id, "board", p.message, false);
  }
}

// A missing count and a count of zero both mean no. The answer decides whether an unparseable file
// is only reported or is moved aside.
bool unparseable_before(const storage::SyncState& state, const std::string& id) {
  auto it = state.boardMetadataUnparseableCounts.find(id);
  return it != state.boardMetadataUnparseableCounts.end() && it->second > 0;
}

std::string failure_debug_form(const storage::BoardFileFailure& f) {
  using Kind = storage::BoardFileFailure::Kind;
  std::string_view name = f.kind == Kind::Unparseable ? "Unparseable"
                          : f.kind == Kind::TooLarge  ? "TooLarge"
                                                      : "Transient";
  return format("{}({})", name, board_order::quoted_key(f.message));
}

// The original still holds the local work and the next pull copies it
// again, so the copy made for this pull would only be a duplicate.
void take_back_conflict_copy(const PullPlan& plan, const std::string& id, model::BoardList& list,
                             PullFailures& failures, SyncResult& result) {
  // The pairs are original id and copy id. The copy leaves the list and the reported conflicts,
  // and its id goes to `redundant_copies`; its file is not touched here.
  for (const auto& [board, copy] : plan.conflict_copies) {
    if (board != id) continue;
    std::erase_if(list.boards, [&](const model::Board& b) { return b.id == copy; });
    std::erase_if(result.conflicts, [&](const SyncConflict& c) { return c.conflictCopyId == copy; });
    failures.redundant_copies.push_back(copy);
  }
}

// A conflict copy made inside a download task goes into boards.json at
// once, not with the pull's list at its end: the original is about to take
// the cloud's content, and a process stopped after that must still show
// where the local version went.
Result<void> list_conflict_copy_now(const data_roots::DataRoots& roots, ConflictCopy& copy) {
  auto root = TRY(roots.current_data_root());
  std::optional<std::string> viewer = roots.current_user_id();
  // Held from the load to the save. Several download tasks can get here at once, and without the
  // lock one could save over the entry another had just added.
  auto lock = storage::lock_boards_list();
  auto disk = TRY(storage::load_boards_list_in(root));
  add_conflict_copy_to_board_list(disk, ConflictCopy(copy), viewer);
  // Reads back the sort key from the last entry, which relies on the copy having been appended.
  // The pull's own list later takes this same record, so both lists agree on its place.
  copy.board.sortKey = disk.boards.back().sortKey;
  return storage::save_boards_list_in(root, disk, viewer);
}

}  // namespace

UpdatedBoardResult apply_updated_board(const DownloadEnv& env, const PlannedUpdate& item,
                                       bool entry_synced,
                                       std::optional<std::uint64_t> copied_at_edit) {
  // The outcome starts as NotWritten, so the early returns below report that no file was written,
  // with `problem` saying why when there was content to write.
  UpdatedBoardResult out;
  out.item = item;
  std::vector<std::string> refs;
  Fetched fetched = fetch_content(env, item.row);
  out.fetch = fetched.status;
  std::optional<model::BoardData> incoming;
  if (fetched.data) {
    incoming = cloud_board_to_local(fetched.data->first, fetched.data->second);
    // The cloud's content takes on the local identity: the file belongs to the local id, and the
    // cloud's id is kept beside it.
    incoming->board.id = item.local_id;
    incoming->board.cloudId = item.row.id;
    incoming->board.updatedAt = storage::now_rfc3339();
    // Pictures come before the board file. If one is missing the task stops here, the old file
    // stays, and the entry keeps its version.
    if (auto problem = bring_pictures(env, *incoming, item.local_id, "updated", refs)) {
      out.problem = std::move(problem);
      report_progress(env, item.local_id);
      return out;
    }
  } else {
    log::warn(kSyncLog, "Could not fetch full content for board {}, updating metadata only",
              item.local_id);
    // A board the cloud no longer has reaches this branch without an error, so `problem` stays
    // empty. That is what later lets its row be taken in as metadata alone.
    if (fetched.error)
      out.problem = DownloadProblem{fmt_cloud_error(*fetched.error), *fetched.error};
  }
  auto dir = env.ctx.roots.boards_dir();
  if (!dir) {
    log::error(kSyncLog, "Failed to write board data for {}: {}", item.local_id, dir.message());
    if (incoming) out.problem = DownloadProblem{"Failed to write board data: " + dir.message(), {}};
    report_progress(env, item.local_id);
    return out;
  }
  // Called with or without content, so an empty `incoming` must stay a valid argument. The
  // callback runs on this worker's thread, which is why it loads and saves boards.json itself and
  // leaves the pull's list alone.
  out.outcome = write_updated_board(*dir, item.local_id, std::move(incoming), entry_synced, copied_at_edit,
                                    [&](ConflictCopy& copy) { return list_conflict_copy_now(env.ctx.roots, copy); });
  if (auto* nw = std::get_if<NotWritten>(&out.outcome); nw && !nw->write_error.empty())
    out.problem = DownloadProblem{"Failed to write board data: " + nw->write_error, {}};
  // The references describe the content just written, so they are remembered for no other outcome.
  if (std::holds_alternative<Written>(out.outcome)) remember_board_pictures(*dir, item.local_id, std::move(refs));
  report_progress(env, item.local_id);
  return out;
}

NewBoardResult download_new_board(const DownloadEnv& env, const PlannedNewBoard& item) {
  NewBoardResult out;
  out.item = item;
  Fetched fetched = fetch_content(env, item.row);
  out.fetch = fetched.status;
  if (fetched.status == ContentFetch::content) {
    model::BoardData converted = cloud_board_to_local(fetched.data->first, fetched.data->second);
    // The converted record is replaced by the planned one, so the file and the entry later added
    // to the list carry the same id and fields.
    converted.board = item.board;
    log::info(kSyncLog, "Downloaded new board {} with {} elements from cloud", item.row.id,
              fetched.data->second.size());
    std::vector<std::string> refs;
    // The order is pictures, file, then `written`. A failure at either of the first two leaves
    // `written` false, and the board stays out of the list.
    if (auto problem = bring_pictures(env, converted, item.board.id, "new", refs)) {
      out.problem = std::move(problem);
    } else if (auto saved = storage::save_board_file(env.ctx.roots, converted); !saved) {
      out.problem = DownloadProblem{"Failed to write board data: " + saved.message(), {}};
    } else {
      out.written = true;
      if (auto dir = env.ctx.roots.boards_dir()) remember_board_pictures(*dir, item.board.id, std::move(refs));
    }
  } else if (fetched.status == ContentFetch::no_such_board) {
    // Deleted in the cloud since it was listed: nothing to bring, and an
    // empty board listed as synced would empty the cloud's on the next push.
    log::info(kSyncLog, "No content found for new board {}; it is not created", item.row.id);
  } else {
    log::warn(kSyncLog, "Failed to fetch content for new board {}: {}; it is not created yet",
              item.row.id, fmt_cloud_error(*fetched.error));
    out.problem = DownloadProblem{fmt_cloud_error(*fetched.error), *fetched.error};
  }
  report_progress(env, item.board.id);
  return out;
}

void run_board_downloads(const PullContext& ctx, const CloudClient& client,
                         const std::string& token, const PullPlan& plan, model::BoardList& list,
                         const storage::SyncState& start_state,
                         const std::optional<std::string>& viewer, PullFailures& failures,
                         SyncResult& result) {
  std::atomic<std::uint64_t> done{0};
  // The total covers both batches: 3 updates and 2 new boards count from 1 to 5 without starting
  // over.
  DownloadEnv env{ctx, client, token, done, plan.updates.size() + plan.new_boards.size()};

  // Both vectors are indexed like `plan.updates` and filled before the tasks start, which then
  // only read them. vector<bool> packs several flags into one word, so writing it from several
  // threads would be a race.
  std::vector<bool> entry_synced;
  std::vector<std::optional<std::uint64_t>> copied_at_edit;
  for (const auto& u : plan.updates) {
    const model::Board* b = storage::find_board_entry(list.boards, u.local_id);
    entry_synced.push_back(b && b->synced);
    // Added for every update, even one without a counter, to keep the indexes aligned. Should an
    // id occur twice in the plan, its last counter wins.
    auto& edit = copied_at_edit.emplace_back();
    for (const auto& [id, counter] : plan.copied_at_edit)
      if (id == u.local_id) edit = counter;
  }
  auto updated = five_at_a_time<UpdatedBoardResult>(plan.updates.size(), [&](std::size_t i) {
    return apply_updated_board(env, plan.updates[i], entry_synced[i], copied_at_edit[i]);
  });
  for (auto& task : updated) {
    if (auto* died = std::get_if<std::string>(&task)) {
      // A task that died leaves only its message and no board id, so the error is filed under the
      // batch.
      push_sync_error(result, "batch", "task", "Download task panicked: " + *died, false);
      continue;
    }
    UpdatedBoardResult& r = std::get<UpdatedBoardResult>(task);
    const std::string& id = r.item.local_id;
    const model::CloudBoard& row = r.item.row;
    std::optional<ConflictCopy> copy;
    bool copy_listed = false;
    if (auto* w = std::get_if<Written>(&r.outcome)) {
      copy = std::move(w->copy);
      copy_listed = w->copy_listed;
    }
    // The copy holds the local version, so it is listed even though writing the original failed
    // afterwards.
    if (auto* w = std::get_if<WriteFailedAfterCopy>(&r.outcome)) {
      copy = std::move(w->copy);
      copy_listed = w->copy_listed;
    }
    if (copy) {
      SyncConflict conflict;
      if (copy_listed) {
        // boards.json names it already, with its sort key: the pull's list
        // takes that same record.
        list.boards.push_back(copy->board);
        conflict = std::move(copy->conflict);
      } else {
        conflict = add_conflict_copy_to_board_list(list, std::move(*copy), viewer);
      }
      conflict.remoteVersion = row.syncVersion;
      conflict.remoteModifiedAt = row.updatedAt;
      result.conflicts.push_back(std::move(conflict));
    }
    // The copy has been moved out of the outcome by now; the branches below may read only its
    // other fields.
    std::visit(
        [&](auto& o) {
          using O = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<O, Written>) {
            take_entry_from_row(list, id, row);
            count_synced_board(result, id);
          } else if constexpr (std::is_same_v<O, NotWritten>) {
            // The order of these tests matters: a problem must keep the entry as it was, and a
            // quarantined board must keep its reset version. Only what is left may take the row
            // without its content.
            if (r.problem) {
              record_problem(result, id, *r.problem);
              take_back_conflict_copy(plan, id, list, failures, result);
            } else if (contains(start_state.quarantinedBoardIds, id)) {
              log::warn(kSyncLog,
                        "Board {} is waiting for its quarantined file to be redownloaded and its "
                        "content did not arrive, so its index entry keeps the reset version rather "
                        "than claiming to agree with the cloud (#3285)",
                        id);
              count_synced_board(result, id);
            } else {
              take_entry_from_row(list, id, row);
              count_synced_board(result, id);
            }
          } else if constexpr (std::is_same_v<O, LocalFileUnreadable>) {
            using Kind = storage::BoardFileFailure::Kind;
            // A transient read failure says nothing about the file itself, so it returns before
            // the entry is marked unsynced.
            if (o.failure.kind == Kind::Transient) {
              failures.refresh_failures.emplace_back(id, o.failure.message);
              return;
            }
            mark_unsynced(list, id);
            if (o.failure.kind == Kind::TooLarge) {
              failures.too_large.push_back(id);
            } else if (!unparseable_before(start_state, id)) {
              failures.unparseable.push_back(id);
              push_sync_error(result, id, "board",
                              "Failed to read the board file: " + failure_debug_form(o.failure), false);
            } else {
              auto dir = ctx.roots.boards_dir();
              Result<fs::path> moved = dir ? [&] {
                // The lambda limits the board file lock to the move.
                auto lock = storage::lock_board_file(id);
                return set_aside_board_file(*dir, id);
              }()
                                           : Result<fs::path>(std::move(dir).error());
              if (moved) {
                failures.set_aside.emplace_back(id, moved->string());
              } else {
                push_sync_error(result, id, "board",
                                "Failed to set aside an unreadable board file: " + moved.message(),
                                false);
              }
            }
          } else if constexpr (std::is_same_v<O, LocalEditsKept>) {
            mark_unsynced(list, id);
            if (r.problem) record_problem(result, id, *r.problem);
            else
              failures.refresh_failures.emplace_back(
                  id, "A local edit landed while the cloud copy was downloading");
          } else if constexpr (std::is_same_v<O, ConflictCopyWriteFailed>) {
            mark_unsynced(list, id);
            push_sync_error(result, id, "board", "Failed to write a conflict copy: " + o.error, false);
          } else {
            mark_unsynced(list, id);
            push_sync_error(result, id, "board", "Failed to write board data: " + o.error, false);
          }
        },
        r.outcome);
  }

  // Pointers into `plan.new_boards`, which outlives the batch. From here on the indexes follow the
  // sorted order, not the plan's.
  std::vector<const PlannedNewBoard*> ordered;
  for (const auto& n : plan.new_boards) ordered.push_back(&n);
  std::optional<std::string> new_viewer = ctx.roots.current_user_id();
  std::stable_sort(ordered.begin(), ordered.end(), [&](const PlannedNewBoard* a, const PlannedNewBoard* b) {
    return board_order::compare_for_viewer(board_order::BoardOrderEntry::from_board(a->board),
                                           board_order::BoardOrderEntry::from_board(b->board),
                                           new_viewer) < 0;
  });
  auto created = five_at_a_time<NewBoardResult>(ordered.size(), [&](std::size_t i) {
    return download_new_board(env, *ordered[i]);
  });
  for (auto& task : created) {
    if (auto* died = std::get_if<std::string>(&task)) {
      push_sync_error(result, "batch", "task", "Download task panicked: " + *died, false);
      continue;
    }
    NewBoardResult& r = std::get<NewBoardResult>(task);
    // Only a written board enters the list. One that vanished from the cloud has neither `written`
    // nor a problem and is passed over without an error.
    if (r.written) {
      list.boards.push_back(r.item.board);
      count_synced_board(result, r.item.board.id);
    } else if (r.problem) {
      if (r.problem->cloud_error)
        log::error(kSyncLog, "New board {} did not arrive: {}", r.item.board.id, r.problem->message);
      else
        log::error(kSyncLog, "Failed to write new board data for {}: {}", r.item.board.id,
                   r.problem->message);
      record_problem(result, r.item.board.id, *r.problem);
    }
  }
}

}  // namespace quenza::cloud::sync
