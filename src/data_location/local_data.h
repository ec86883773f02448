// Where the application keeps its data, what the signed-out root holds, and
// clearing it; the per-account roots under users/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::data_location {

// Bytes of the regular files below `dir`; links count nothing. Never fails.
std::uint64_t dir_size(const std::filesystem::path& dir);

struct LocalBoardsCheck {
  bool hasLocalBoards = false;
  std::uint64_t boardCount = 0;
  std::uint64_t imageCount = 0;
  bool hasPendingSyncOperations = false;
};
LocalBoardsCheck check_local_boards(const data_roots::DataRoots& roots);

// Refuses, deleting nothing, while any local board names an account.
Result<void> delete_local_data(const data_roots::DataRoots& roots);
Result<std::vector<std::string>> list_users(const data_roots::DataRoots& roots);

// get_data_location, check_local_boards, delete_local_data, list_users.
void register_data_location_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::data_location
