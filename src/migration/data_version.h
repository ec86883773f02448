// Bringing an older boards.json up to the current data version at start-up,
// on its untyped JSON tree so that unknown keys survive, after a dated
// backup beside it (at most three are kept).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "model/boards_list.h"
#include "data_roots/data_roots.h"

namespace quenza::migration {

inline constexpr std::string_view CURRENT_DATA_VERSION = "0.5.0";

Result<std::filesystem::path> migration_boards_path(const data_roots::DataRoots& roots);
Result<bool> needs_data_migration(const data_roots::DataRoots& roots);
// Rewrites boards.json through the atomic write, under the boards-list lock.
Result<model::MigrationRecord> run_data_migrations(const data_roots::DataRoots& roots);
// The start-up work: checks, migrates and logs; never fails.
void run_data_migration(const data_roots::DataRoots& roots);
// Runs it as a detached task on the task runtime.
void start_data_migration(data_roots::DataRoots roots);

Result<std::filesystem::path> create_boards_backup(const std::filesystem::path& boards_json);
void prune_boards_backups(const std::filesystem::path& dir, const std::filesystem::path& new_backup);
bool is_boards_backup_name(std::string_view name);
bool add_board_sync_fields(boost::json::object& board);

// "MigrationRecord { from: \"0.1.0\", ... }", for the log line.
std::string debug_form(const model::MigrationRecord& record);

// For tests: the clock the backup names are made from.
using Clock = std::function<std::chrono::system_clock::time_point()>;
void set_migration_clock_for_test(Clock clock);

}  // namespace quenza::migration
