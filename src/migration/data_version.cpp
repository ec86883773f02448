/*
 * Brings boards.json up to CURRENT_DATA_VERSION by applying one version step after another to its
 * parsed tree. start_data_migration runs the work as a detached task, which first asks
 * needs_data_migration whether there is anything to do. run_data_migrations then holds the
 * boards-list lock while it makes a time-stamped backup, reads the file, climbs the steps in
 * memory and writes the result back in one go. A step that fails ends the run before that write,
 * so boards.json keeps its old content. The time stamps come from one clock that tests can
 * replace.
 */
#include "migration/data_version.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "board_order/sort_keys.h"
#include "files/os_error.h"
#include "json/parse.h"
#include "json/writer.h"
#include "runtime/runtime.h"
#include "files/atomic_write.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "storage/ids_and_time.h"
#include "files/log.h"
#include "files/move_path.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::migration {
namespace {

namespace log = files::log;
constexpr std::string_view kApp = "app_lib";
constexpr std::string_view kBackupPrefix = "boards.json.backup-";

// Guards clock_seam, which set_migration_clock_for_test may change while a migration runs on
// another thread. An empty clock_seam means the system clock.
std::mutex clock_mutex;
Clock clock_seam;

std::chrono::system_clock::time_point now() {
  std::lock_guard lock(clock_mutex);
  // The replacement clock is called with the mutex held, so it must not call now() or set a new
  // clock itself, or it would deadlock.
  return clock_seam ? clock_seam() : std::chrono::system_clock::now();
}

// stat follows links, so a dangling link counts as missing, as does a path that cannot be
// examined.
bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

Result<std::string> read_whole(const fs::path& path) {
  auto read = files::read_file_capped(path, "boards.json", files::kUncappedRead);
  if (!read.ok()) return read.error.as_error();
  return std::move(read.text);
}

Result<bj::value> read_tree(const fs::path& path) {
  std::string text = TRY(read_whole(path));
  auto doc = json::parse_value(text);
  if (!doc) return fail("Failed to parse boards.json: " + doc.message());
  return std::move(doc).value();
}

// Whatever carries no string version counts as "0.1.0", the lowest step: {"version": 5} starts
// there just as {} does. A root that is not an object gets the same answer and is refused later by
// apply_step.
std::string version_of(const bj::value& root) {
  const auto* o = root.if_object();
  if (!o || o->empty()) return "0.1.0";
  const auto* v = o->if_contains("version");
  if (!v || !v->is_string()) return "0.1.0";
  return std::string(v->get_string());
}

// Missing, non-string and empty values all become nullopt, so give_sort_keys puts a board with
// parentId "" in the same group as one with null.
std::optional<std::string> non_empty_string(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string() || v->get_string().empty()) return std::nullopt;
  return std::string(v->get_string());
}

// Sets version, lastMigration and the history entry of one step.
void stamp_step(bj::object& root, std::string_view from, std::string_view to, bool reset_history) {
  std::string at = storage::rfc3339_utc(now());
  root["version"] = to;
  root["lastMigration"] = at;
  bj::object entry;
  entry["from"] = from;
  entry["to"] = to;
  entry["timestamp"] = at;
  entry["success"] = true;
  // Looked up after the inserts above, because a growing object can move its values and leave an
  // earlier pointer dangling.
  auto* history = root.if_contains("migrationHistory");
  // The first step starts the history afresh; later steps append, unless the history is missing or
  // not an array, in which case it is replaced.
  if (!reset_history && history && history->is_array())
    history->get_array().push_back(std::move(entry));
  else
    root["migrationHistory"] = bj::array{std::move(entry)};
}

// Null when "boards" is missing or not an array. The steps then skip their board work, but the
// file's version still rises.
bj::array* boards_of(bj::object& root) {
  auto* b = root.if_contains("boards");
  return b && b->is_array() ? &b->get_array() : nullptr;
}

// Boards with the same user, parent and template flag are siblings and get keys of their own, in
// array order. If boards 0 and 2 have parent "p" and board 1 has none, 0 and 2 share a run of two
// keys while 1 gets a run of one. A sortKey already present is overwritten.
Result<void> give_sort_keys(bj::object& root) {
  std::uint64_t keyed = 0;
  if (bj::array* boards = boards_of(root)) {
    using Group = std::tuple<std::optional<std::string>, std::optional<std::string>, bool>;
    std::vector<std::pair<Group, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < boards->size(); ++i) {
      // An entry that is not an object falls into this default group and uses up a key there,
      // though none is written to it.
      Group g{std::nullopt, std::nullopt, false};
      if (const auto* o = (*boards)[i].if_object()) {
        const auto* t = o->if_contains("isTemplate");
        g = {non_empty_string(*o, "userId"), non_empty_string(*o, "parentId"),
             t && t->is_bool() && t->get_bool()};
      }
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == g; });
      if (it == groups.end()) groups.push_back({g, {i}});
      else it->second.push_back(i);
    }
    for (const auto& [group, members] : groups) {
      auto keys = board_order::initial_sort_keys(members.size());
      // Earlier groups may already have their keys by now; that half-changed tree is dropped
      // unwritten when the error reaches run_data_migrations.
      if (!keys)
        return fail("Failed to generate sort keys for " + std::to_string(members.size()) +
                    " boards: " + keys.error().display());
      for (std::size_t k = 0; k < members.size(); ++k)
        if (auto* o = (*boards)[members[k]].if_object()) {
          (*o)["sortKey"] = keys.value()[k];
          ++keyed;
        }
    }
  }
  log::info(log::kMigration, "Applied migration 0.4.0 -> 0.5.0: gave " + std::to_string(keyed) +
                                 " board(s) a sortKey");
  return ok();
}

// Applies exactly one step. The last branch takes every other version for "0.4.0", so the caller
// must have checked the version against its ladder first.
Result<void> apply_step(bj::value& tree, const std::string& version) {
  if (!tree.is_object()) return fail("boards.json is not a valid JSON object");
  bj::object& root = tree.get_object();
  if (version == "0.1.0") {
    stamp_step(root, "0.1.0", "0.2.0", true);
    log::info(log::kMigration,
              "Applied migration 0.1.0 -> 0.2.0: Added version field and migration history");
  } else if (version == "0.2.0") {
    // This step changes no board; it raises the version and logs the boards' ids.
    stamp_step(root, "0.2.0", "0.3.0", false);
    if (bj::array* boards = boards_of(root))
      for (const auto& b : *boards)
        if (const auto* o = b.if_object(); o && o->contains("id") && o->at("id").is_string())
          log::info(log::kMigration,
                    "Board " + std::string(o->at("id").get_string()) + " will be migrated on load");
    log::info(log::kMigration,
              "Applied migration 0.2.0 -> 0.3.0: Updated version for todo element migration");
  } else if (version == "0.3.0") {
    stamp_step(root, "0.3.0", "0.4.0", false);
    // add_board_sync_fields stands before the id checks so that a board without a string id still
    // gets its fields and merely goes unlogged.
    if (bj::array* boards = boards_of(root))
      for (auto& b : *boards)
        if (auto* o = b.if_object(); o && add_board_sync_fields(*o) && o->contains("id") &&
                                     o->at("id").is_string())
          log::info(log::kMigration,
                    "Added sync fields to board " + std::string(o->at("id").get_string()));
    log::info(log::kMigration, "Applied migration 0.3.0 -> 0.4.0: Added sync fields to boards");
  } else {
    stamp_step(root, "0.4.0", "0.5.0", false);
    TRY(give_sort_keys(root));
  }
  return ok();
}

// The UTC stamp has a fixed width: 19 characters of prefix and 15 of stamp give the 34 that
// is_boards_backup_name expects. Change the two together, or pruning will no longer recognise new
// backups.
std::string backup_name(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return std::string(kBackupPrefix) + buf;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Expects digits only, checked beforehand with all_digits; the callers pass at most four, so the
// int cannot overflow.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

void set_migration_clock_for_test(Clock clock) {
  std::lock_guard lock(clock_mutex);
  clock_seam = std::move(clock);
}

// Decides what pruning may delete, so it wants a real date and time and not just the right shape.
// The date sits at 19 to 26, "_" at 27 and the time from 28. A stamp of 20240229_120000 passes,
// while 20230229_120000 fails because February 2023 has 28 days.
bool is_boards_backup_name(std::string_view name) {
  if (name.size() != 34 || !name.starts_with(kBackupPrefix)) return false;
  std::string_view date = name.substr(19, 8), time = name.substr(28, 6);
  if (name[27] != '_' || !all_digits(date) || !all_digits(time)) return false;
  int year = number(date.substr(0, 4)), month = number(date.substr(4, 2)),
      day = number(date.substr(6, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > days) return false;
  return number(time.substr(0, 2)) < 24 && number(time.substr(2, 2)) < 60 &&
         number(time.substr(4, 2)) < 60;
}

// Existing values are kept, whatever their type. The result tells whether a field was added, so a
// second call on the same board returns false.
bool add_board_sync_fields(bj::object& board) {
  bool added = false;
  if (!board.contains("syncVersion")) {
    board["syncVersion"] = 1;
    added = true;
  }
  if (!board.contains("synced")) {
    board["synced"] = false;
    added = true;
  }
  return added;
}

void prune_boards_backups(const fs::path& dir_path, const fs::path& new_backup) {
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return;
  std::vector<fs::path> candidates;
  bool new_among = false;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_type != DT_REG) continue;  // a link never counts
    std::string name = files::display_name(e->d_name);
    if (!is_boards_backup_name(name)) continue;
    fs::path p = dir_path / e->d_name;
    // Compared as path text, which works because create_boards_backup builds new_backup from the
    // same directory path it passes here.
    if (p == new_backup) {
      new_among = true;
      continue;
    }
    candidates.push_back(p);
  }
  ::closedir(dir);
  // Three backups remain in total, counting the new one when it was seen. With a new backup and
  // four older ones, keep is 2 and the two oldest go.
  const std::size_t keep = new_among ? 2 : 3;
  if (candidates.size() <= keep) return;
  // The stamps run from year to second at fixed width, so text order is time order and the oldest
  // come first.
  std::sort(candidates.begin(), candidates.end());
  std::vector<fs::path> deleted;
  for (std::size_t i = 0; i < candidates.size() - keep; ++i) {
    // A backup that cannot be deleted is logged and passed over; no newer one is deleted in its
    // place.
    if (::unlink(candidates[i].c_str()) != 0) {
      log::warn(log::kMigration, "Failed to prune old backup " + candidates[i].string() + ": " +
                                     files::os_error(errno));
      continue;
    }
    deleted.push_back(candidates[i]);
  }
  for (const auto& p : deleted) log::info(log::kMigration, "Pruned old backup: " + p.string());
}

Result<fs::path> create_boards_backup(const fs::path& boards_json) {
  if (!path_exists(boards_json)) return fail("boards.json does not exist, cannot create backup");
  if (!boards_json.has_parent_path()) return fail("Failed to get parent directory");
  const fs::path backup = boards_json.parent_path() / backup_name(now());
  // Two backups within one second share a name, and the later overwrites the earlier. Noting this
  // beforehand lets a failed copy remove only a file that this call created.
  const bool existed = path_exists(backup);
  std::error_code ec;
  fs::copy_file(boards_json, backup, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code rm;
    if (!existed && path_exists(backup) && !fs::remove(backup, rm))
      log::warn(log::kMigration, "Failed to remove partial backup " + backup.string() +
                                     " after a failed copy: " + rm.message());
    return fail("Failed to create backup: " + ec.message());
  }
  // Pruning waits for a successful copy, so a failed one costs no older backup.
  prune_boards_backups(boards_json.parent_path(), backup);
  return backup;
}

// Falls back to the app data directory when the current root is unavailable or has no boards.json.
// The returned path may therefore not exist, and callers check that themselves.
Result<fs::path> migration_boards_path(const data_roots::DataRoots& roots) {
  auto root = roots.current_data_root();
  auto app = roots.app_data_dir();
  if (!app) return fail("Failed to get app data directory: " + app.message());
  if (root && path_exists(*root / data_roots::kBoardsListFile)) return *root / data_roots::kBoardsListFile;
  log::debug(log::kMigration, "boards.json not found in current data dir, checking root");
  return *app / data_roots::kBoardsListFile;
}

// No file means nothing to migrate, while an unreadable one is an error rather than a yes.
// Versions are compared for equality, not order, so an unknown version also answers true and is
// then refused by run_data_migrations.
Result<bool> needs_data_migration(const data_roots::DataRoots& roots) {
  fs::path path = TRY(migration_boards_path(roots));
  if (!path_exists(path)) return false;
  bj::value tree = TRY(read_tree(path));
  const auto* o = tree.if_object();
  if (!o || o->empty()) return true;
  const auto* v = o->if_contains("version");
  return !(v && v->is_string() && v->get_string() == CURRENT_DATA_VERSION);
}

Result<model::MigrationRecord> run_data_migrations(const data_roots::DataRoots& roots) {
  fs::path path = TRY(migration_boards_path(roots));
  // One read-modify-write cycle of boards.json like any other writer's, so
  // that a command saving meanwhile is neither lost nor overwritten.
  auto lock = storage::lock_boards_list();
  fs::path backup = TRY(create_boards_backup(path));
  log::info(log::kMigration, "Created backup at: " + backup.string());
  // Read again under the lock, since the file may have changed after needs_data_migration looked
  // at it.
  bj::value tree = TRY(read_tree(path));
  const std::string found = version_of(tree);
  log::info(log::kMigration,
            "Migrating from version " + found + " to " + std::string(CURRENT_DATA_VERSION));
  std::string version = found;
  while (version != CURRENT_DATA_VERSION) {
    static constexpr std::string_view kLadder[] = {"0.1.0", "0.2.0", "0.3.0", "0.4.0", "0.5.0"};
    // The search leaves out the last entry, which has no step after it, so step + 1 below stays
    // inside the array. From "0.3.0" the loop applies that step, moves to "0.4.0" and comes round
    // again.
    auto step = std::find(std::begin(kLadder), std::end(kLadder) - 1, version);
    if (step == std::end(kLadder) - 1) return fail("Unknown version: " + version);
    TRY(apply_step(tree, version));
    version = std::string(*(step + 1));
  }
  // Atomic: a crash or a full disk mid-write leaves the old file whole
  // instead of a torn one that no start-up could read.
  if (auto written = files::atomic_write(path, json::to_pretty_text(tree)); !written)
    return fail_with("Failed to write migrated data: ", std::move(written).error());
  log::info(log::kMigration, "Migration successful");
  // The record spans the whole climb from the version first found, whereas migrationHistory in the
  // file gets one entry per step.
  return model::MigrationRecord{found, std::string(CURRENT_DATA_VERSION),
                                storage::rfc3339_utc(now()), true};
}

std::string debug_form(const model::MigrationRecord& r) {
  return "MigrationRecord { from: \"" + r.from + "\", to: \"" + r.to + "\", timestamp: \"" +
         r.timestamp + "\", success: " + (r.success ? "true" : "false") + " }";
}

// Errors end here in the log: a failed check as a warning, a failed migration as an error.
void run_data_migration(const data_roots::DataRoots& roots) {
  auto needed = needs_data_migration(roots);
  if (!needed) {
    log::warn(kApp, "Could not check migration status: " + needed.message());
    return;
  }
  if (!*needed) {
    log::info(kApp, "Data version up-to-date");
    return;
  }
  log::info(kApp, "Data migration needed, starting migration...");
  auto done = run_data_migrations(roots);
  if (done)
    log::info(kApp, "Migration successful: " + debug_form(*done));
  else
    log::error(kApp, "Migration failed: " + done.message());
}

namespace {
// Takes roots by value so that the coroutine's frame owns them; a reference could dangle once
// start_data_migration has returned. The body never suspends, so it occupies its thread until the
// migration ends.
runtime::Task<void> migration_task(data_roots::DataRoots roots) {
  run_data_migration(roots);
  co_return;
}
}  // namespace

void start_data_migration(data_roots::DataRoots roots) {
  runtime::spawn_detached(migration_task(std::move(roots)), "data migration");
}

}  // namespace quenza::migration
