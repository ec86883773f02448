// The answer of claiming local boards and of the legacy layout move.
#pragma once

#include <cstdint>
#include <string>

namespace quenza::migration {

struct MigrationResult {
  bool migrated = false;
  std::uint64_t boards_count = 0;
  std::uint64_t images_count = 0;
  std::string destination;
  std::string timestamp;
  std::uint64_t boards_skipped_conflicts = 0;
  std::uint64_t files_skipped_conflicts = 0;
};

// Compact JSON with the snake_case keys in member order.
std::string to_json(const MigrationResult& result);

}  // namespace quenza::migration
