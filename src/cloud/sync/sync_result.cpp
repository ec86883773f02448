/*
 * Collects what a sync run did and writes it as JSON for the page. A result starts with its
 * timestamp, the run then adds synced boards and errors through the helpers here, and the
 * serializer writes the fields in a fixed order. Fatal errors clear the success flag while item
 * errors leave it alone, so a successful result can still list errors.
 */
#include "cloud/sync/sync_result.h"

#include "json/writer.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::sync {
namespace {

// An absent value leaves the whole key out, so a reader must expect it to be missing, not null.
void opt(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  w.key(key);
  w.string(*v);
}

void str(json::Writer& w, std::string_view key, std::string_view v) {
  w.key(key);
  w.string(v);
}

// One of a set of overloads, one per item type, among which the list template picks by element
// type. Both versions are written as signed integers, and the times, board name and copy id appear
// only when they are set.
void write(json::Writer& w, const SyncConflict& c) {
  w.begin_object();
  str(w, "boardId", c.boardId);
  str(w, "type", c.type);
  opt(w, "boardName", c.boardName);
  w.key("localVersion");
  w.integer(c.localVersion);
  w.key("remoteVersion");
  w.integer(c.remoteVersion);
  opt(w, "localModifiedAt", c.localModifiedAt);
  opt(w, "remoteModifiedAt", c.remoteModifiedAt);
  opt(w, "detectedAt", c.detectedAt);
  str(w, "resolution", c.resolution);
  opt(w, "conflictCopyId", c.conflictCopyId);
  w.end_object();
}

void write(json::Writer& w, const SyncItemError& e) {
  w.begin_object();
  str(w, "itemId", e.itemId);
  str(w, "itemType", e.itemType);
  str(w, "message", e.message);
  opt(w, "code", e.code);
  str(w, "severity", e.severity);
  w.end_object();
}

void write(json::Writer& w, const OrphanedBoard& b) {
  w.begin_object();
  str(w, "boardId", b.boardId);
  str(w, "boardName", b.boardName);
  str(w, "cloudId", b.cloudId);
  opt(w, "quarantinedFile", b.quarantinedFile);
  w.end_object();
}

void write(json::Writer& w, const QuarantinedBoardFile& q) {
  w.begin_object();
  str(w, "boardId", q.boardId);
  str(w, "boardName", q.boardName);
  str(w, "reason", q.reason);
  str(w, "quarantinedFile", q.quarantinedFile);
  w.end_object();
}

void write(json::Writer& w, const BoardRef& b) {
  w.begin_object();
  str(w, "boardId", b.boardId);
  str(w, "boardName", b.boardName);
  w.end_object();
}

void write(json::Writer& w, const RejectedImage& r) {
  w.begin_object();
  str(w, "boardId", r.boardId);
  str(w, "boardName", r.boardName);
  str(w, "fileName", r.fileName);
  str(w, "reason", r.reason);
  str(w, "cause", r.cause);
  w.key("blocksSync");
  w.boolean(r.blocksSync);
  w.end_object();
}

// An empty list is dropped unless `always` is set, in which case it is written as []. The write
// overload for an item type has to stand above this template, because overloads in the unnamed
// namespace are found by the lookup made at this point.
template <class T>
void list(json::Writer& w, std::string_view key, const std::vector<T>& items, bool always) {
  if (items.empty() && !always) return;
  w.key(key);
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

void count(json::Writer& w, std::string_view key, std::uint64_t n) {
  w.key(key);
  w.uinteger(n);
}

void flag(json::Writer& w, std::string_view key, bool b) {
  w.key(key);
  w.boolean(b);
}

}  // namespace

// The time is that of creation, so a result made at the start of a run carries its start time.
SyncResult new_sync_result() {
  SyncResult r;
  r.syncedAt = storage::now_rfc3339();
  return r;
}

// The set's insert tells whether the id is new, so a board that is both pulled and pushed in a run
// counts once.
void count_synced_board(SyncResult& result, std::string_view board_id) {
  if (result.syncedBoardIds.emplace(board_id).second) ++result.itemsSynced;
}

// Leaves the code empty, so these errors have no "code" key in the JSON. Success is only ever
// cleared here, never set back, so a later item error cannot hide a fatal one.
void push_sync_error(SyncResult& result, std::string_view item_id, std::string_view item_type,
                     std::string message, bool fatal) {
  if (fatal) result.success = false;
  result.errors.push_back({std::string(item_id), std::string(item_type), std::move(message),
                           std::nullopt, fatal ? "fatal" : "item"});
}

// For errors from the backend: the text and the code both come from the error's kind and details,
// and the item type is fixed to "board".
void push_cloud_sync_error(SyncResult& result, std::string_view board_id, const CloudError& error,
                           bool fatal) {
  if (fatal) result.success = false;
  result.errors.push_back({std::string(board_id), "board", fmt_cloud_error(error),
                           std::string(sync_error_code(error)), fatal ? "fatal" : "item"});
}

// Several kinds share a code, so the kind cannot be recovered from it: a rate limit and a server
// error both read "SERVER_UNAVAILABLE".
std::string_view sync_error_code(const CloudError& error) {
  switch (error.kind) {
    case CloudErrorKind::PermissionDenied: return "AUTH_INVALID";
    case CloudErrorKind::Network: return "NETWORK_TIMEOUT";
    case CloudErrorKind::NotFound:
    case CloudErrorKind::BoardNotFound: return "NOT_FOUND";
    case CloudErrorKind::Conflict:
    case CloudErrorKind::SyncVersionConflict: return "SYNC_CONFLICT";
    // A refused parent counts as not found unless the refusal was for a cycle, which has no code
    // of its own.
    case CloudErrorKind::ParentRefused: return error.cycle ? "UNKNOWN" : "NOT_FOUND";
    case CloudErrorKind::PayloadTooLarge: return "STORAGE_FILE_TOO_LARGE";
    case CloudErrorKind::RateLimited:
    case CloudErrorKind::ServerError: return "SERVER_UNAVAILABLE";
    case CloudErrorKind::ClientError:
    case CloudErrorKind::Unknown: return "UNKNOWN";
  }
  // Reached only by a value outside the listed kinds; without it such a value would run off the
  // end of the function.
  return "UNKNOWN";
}

std::string serialize_sync_conflict(const SyncConflict& conflict) {
  json::Writer w;
  write(w, conflict);
  return w.take();
}

// Counts and flags are written even when zero or false, and conflicts and errors even when empty,
// so a reader can use them without checking. The other lists appear only when they hold something.
std::string serialize_sync_result(const SyncResult& r) {
  json::Writer w;
  w.begin_object();
  flag(w, "success", r.success);
  str(w, "syncedAt", r.syncedAt);
  count(w, "itemsSynced", r.itemsSynced);
  list(w, "conflicts", r.conflicts, true);
  list(w, "errors", r.errors, true);
  list(w, "orphanedBoards", r.orphanedBoards, false);
  count(w, "boardsDeleted", r.boardsDeleted);
  count(w, "boardsAutoDeleted", r.boardsAutoDeleted);
  list(w, "autoDeletedBoards", r.autoDeletedBoards, false);
  flag(w, "autoDeleteOrphanedBoardsEnabled", r.autoDeleteOrphanedBoardsEnabled);
  flag(w, "orphanCheckSkipped", r.orphanCheckSkipped);
  list(w, "revokedBoards", r.revokedBoards, false);
  list(w, "quarantinedBoardFiles", r.quarantinedBoardFiles, false);
  list(w, "boardsWithStalledUpdates", r.boardsWithStalledUpdates, false);
  list(w, "oversizedBoardFiles", r.oversizedBoardFiles, false);
  list(w, "rejectedImages", r.rejectedImages, false);
  count(w, "deferred", r.deferred);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::sync
