// A board's snapshots as the backend's procedures answer them, read strictly
// (camelCase or snake_case keys, a key given twice fails) and written for the
// page with camelCase keys. The content of a snapshot is passed on as it
// came, never looked into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza::cloud::snapshots {

struct BoardSnapshotSummary {
  std::string id;
  std::string boardId;
  std::string createdAt;
  std::string expiresAt;
  std::string contentHash;
  std::int64_t elementCount = 0;
  std::int64_t imageCount = 0;
};

struct BoardSnapshotDetail {
  std::string id;
  std::string boardId;
  std::string createdAt;
  std::string expiresAt;
  std::string payload;  // the compact JSON text of the content, null included
};

Result<std::vector<BoardSnapshotSummary>> read_snapshot_summaries(std::string_view text);
Result<std::vector<BoardSnapshotDetail>> read_snapshot_details(std::string_view text);

std::string to_json(const std::vector<BoardSnapshotSummary>& rows);
std::string to_json(const BoardSnapshotDetail& detail);

}  // namespace quenza::cloud::snapshots
