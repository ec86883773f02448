// The root of boards.json.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/board.h"

namespace quenza::model {

struct MigrationRecord {
  std::string from;
  std::string to;
  std::string timestamp;
  bool success = false;
  bool operator==(const MigrationRecord&) const = default;
};

struct CloudMetadataBaseline {
  std::string name;
  std::optional<std::string> parentId;
  bool operator==(const CloudMetadataBaseline&) const = default;
};

struct BoardList {
  std::string version = "0.2.0";
  std::vector<Board> boards;
  std::optional<std::string> lastMigration;
  std::optional<std::vector<MigrationRecord>> migrationHistory;
  // Keyed by board id; std::string ordering is byte order, as the file wants.
  std::map<std::string, CloudMetadataBaseline> cloudMetadataBaselines;
  bool operator==(const BoardList&) const = default;
};

}  // namespace quenza::model
