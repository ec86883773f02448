// What a sync run answers the front end: what it did, the conflicts it met,
// the items that failed, and the boards and images that need the user.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_error.h"

namespace quenza::cloud::sync {

struct SyncConflict {
  std::string boardId;
  std::string type = "both_modified";
  std::optional<std::string> boardName;
  std::int32_t localVersion = 0;
  std::int32_t remoteVersion = 0;
  std::optional<std::string> localModifiedAt;
  std::optional<std::string> remoteModifiedAt;
  std::optional<std::string> detectedAt;
  std::string resolution = "keep_both";
  std::optional<std::string> conflictCopyId;
  bool operator==(const SyncConflict&) const = default;
};

struct SyncItemError {
  std::string itemId;
  std::string itemType;
  std::string message;
  std::optional<std::string> code;
  std::string severity;  // "item" or "fatal"
  bool operator==(const SyncItemError&) const = default;
};

struct OrphanedBoard {
  std::string boardId;
  std::string boardName;
  std::string cloudId;
  std::optional<std::string> quarantinedFile{};
  bool operator==(const OrphanedBoard&) const = default;
};

struct QuarantinedBoardFile {
  std::string boardId;
  std::string boardName;
  std::string reason = "unparseable";
  std::string quarantinedFile;
  bool operator==(const QuarantinedBoardFile&) const = default;
};

struct BoardRef {
  std::string boardId;
  std::string boardName;
  bool operator==(const BoardRef&) const = default;
};

struct RejectedImage {
  std::string boardId;
  std::string boardName;
  std::string fileName;
  std::string reason;
  std::string cause;  // "oversize", "cloudRefused", "unsupportedType", "unreadable", "fileTooLarge"
  bool blocksSync = false;
  bool operator==(const RejectedImage&) const = default;
};

struct SyncResult {
  bool success = true;
  std::string syncedAt;
  std::uint64_t itemsSynced = 0;
  std::vector<SyncConflict> conflicts;
  std::vector<SyncItemError> errors;
  std::vector<OrphanedBoard> orphanedBoards;
  std::uint64_t boardsDeleted = 0;
  std::uint64_t boardsAutoDeleted = 0;
  std::vector<OrphanedBoard> autoDeletedBoards;
  bool autoDeleteOrphanedBoardsEnabled = false;
  bool orphanCheckSkipped = false;
  std::vector<OrphanedBoard> revokedBoards;
  std::vector<QuarantinedBoardFile> quarantinedBoardFiles;
  std::vector<BoardRef> boardsWithStalledUpdates;
  std::vector<BoardRef> oversizedBoardFiles;
  std::vector<RejectedImage> rejectedImages;
  std::uint64_t deferred = 0;
  // The boards behind `itemsSynced`, so a board that a run both pulls and
  // pushes, or takes in by two phases, counts once. Not part of the answer.
  std::set<std::string, std::less<>> syncedBoardIds;
};

// A fresh result, stamped now.
SyncResult new_sync_result();

// Counts the board as brought up to date by this run, once however often
// the run's phases touch it.
void count_synced_board(SyncResult& result, std::string_view board_id);

void push_sync_error(SyncResult& result, std::string_view item_id, std::string_view item_type,
                     std::string message, bool fatal);
void push_cloud_sync_error(SyncResult& result, std::string_view board_id,
                           const CloudError& error, bool fatal);

// "AUTH_INVALID", "NETWORK_TIMEOUT", "NOT_FOUND", "SYNC_CONFLICT",
// "STORAGE_FILE_TOO_LARGE", "SERVER_UNAVAILABLE" or "UNKNOWN".
std::string_view sync_error_code(const CloudError& error);

// The compact JSON object the commands answer with; empty optional lists
// and absent fields are left out, never written as null.
std::string serialize_sync_result(const SyncResult& result);
std::string serialize_sync_conflict(const SyncConflict& conflict);

}  // namespace quenza::cloud::sync
