/*
 * Merges the boards list three ways, so that what a pull changed and what changed on disk
 * meanwhile both survive. One rule decides between base, ours and disk for a single value; it is
 * applied to each serialized field of a board, to each metadata baseline and to the list's version
 * and last migration. Where both sides changed the same value, the disk's wins. The final step
 * loads the disk's list, merges and saves under one lock.
 */
#include "cloud/sync/pull/board_list_merge.h"

#include <set>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "model/json_io.h"
#include "storage/boards_list_file.h"

namespace quenza::cloud::sync {
namespace {

namespace bj = boost::json;
using model::Board;
using model::BoardList;

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  return a == b;  // two absent values are equal
}

// O unchanged from B: the disk's; else B unchanged on disk: ours; else disk.
template <class T>
std::optional<T> merge_value(const std::optional<T>& base, const std::optional<T>& ours,
                             const std::optional<T>& disk) {
  // With base 3, ours 4 and disk 3 the result is 4; with disk 5 it is 5. Absence counts as a
  // value, so a field removed by one side and untouched by the other is removed.
  if (same(ours, base)) return disk;
  if (same(disk, base)) return ours;
  return disk;
}

// Boards are merged in serialized form, so whatever field to_value writes takes part without being
// named here.
Result<bj::object> board_object(const Board& board) {
  bj::value v = model::to_value(board);
  if (!v.is_object()) return Error("a board did not serialize to an object");
  return std::move(v.as_object());
}

std::optional<bj::value> member(const bj::object& o, std::string_view key) {
  if (const bj::value* v = o.if_contains(key)) return *v;
  return std::nullopt;
}

Result<Board> merge_board(const Board& base, const Board& ours, const Board& disk) {
  auto b = board_object(base);
  if (!b) return std::move(b).error();
  auto o = board_object(ours);
  if (!o) return std::move(o).error();
  auto t = board_object(disk);
  if (!t) return std::move(t).error();
  // The union of the keys, so that a field present in only one of the three versions is also
  // decided.
  std::set<std::string> keys;
  for (const bj::object* obj : {&*b, &*o, &*t})
    for (const auto& kv : *obj) keys.emplace(kv.key());
  bj::object merged;
  for (const auto& key : keys) {
    auto v = merge_value(member(*b, key), member(*o, key), member(*t, key));
    if (v) merged[key] = std::move(*v);
  }
  // If the disk's board changed at all, its own synced flag stands. Say base and disk have false,
  // ours has true, and the disk's name changed: the rule above would give true and hide the
  // unsynced rename.
  if (*t != *b) {
    if (auto synced = member(*t, "synced")) merged["synced"] = *synced;
    else merged.erase("synced");
  }
  auto back = model::from_value<Board>(merged);
  if (!back) return Error("Failed to rebuild a merged board: " + back.message());
  return std::move(back).value();
}

const Board* find_board(const BoardList& list, const std::string& id) {
  for (const Board& b : list.boards)
    if (b.id == id) return &b;
  return nullptr;
}

}  // namespace

Result<BoardList> merge_board_lists(const BoardList& base, const BoardList& ours,
                                    const BoardList& disk) {
  BoardList merged;
  for (const Board& t : disk.boards) {
    const Board* o = find_board(ours, t.id);
    const Board* b = find_board(base, t.id);
    if (!o) {
      if (!b) merged.boards.push_back(t);  // created on disk during the pull
      continue;                            // else removed by the pull
    }
    // Added on both sides, so there is no base to compare with and the disk's record is taken
    // whole. A conflict copy already listed during its download arrives this way.
    if (!b) {
      merged.boards.push_back(t);
      continue;
    }
    auto m = merge_board(*b, *o, t);
    if (!m) return std::move(m).error();
    merged.boards.push_back(std::move(m).value());
  }
  // Only boards the pull itself added are appended. One that is in the base but gone from disk was
  // removed there and stays removed.
  for (const Board& o : ours.boards)
    if (!find_board(base, o.id) && !find_board(disk, o.id)) merged.boards.push_back(o);

  std::set<std::string> ids;
  for (const auto* map : {&base.cloudMetadataBaselines, &ours.cloudMetadataBaselines,
                          &disk.cloudMetadataBaselines})
    for (const auto& kv : *map) ids.insert(kv.first);
  auto entry = [](const BoardList& l, const std::string& id)
      -> std::optional<model::CloudMetadataBaseline> {
    auto it = l.cloudMetadataBaselines.find(id);
    if (it == l.cloudMetadataBaselines.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& id : ids)
    if (auto v = merge_value(entry(base, id), entry(ours, id), entry(disk, id)))
      merged.cloudMetadataBaselines.emplace(id, std::move(*v));

  merged.version = merge_value(std::optional(base.version), std::optional(ours.version),
                               std::optional(disk.version))
                       .value_or(disk.version);
  merged.lastMigration = merge_value(base.lastMigration, ours.lastMigration, disk.lastMigration);
  merged.migrationHistory = disk.migrationHistory;
  return merged;
}

Result<void> rebuild_merged_board_list(const data_roots::DataRoots& roots, BoardList& base,
                                       const BoardList& ours) {
  auto root = roots.current_data_root();
  if (!root) return std::move(root).error();
  std::optional<std::string> viewer = roots.current_user_id();
  // Taken before the load and held until the save is done, so no other holder of the lock can
  // change the list in between.
  auto lock = storage::lock_boards_list();
  auto disk = storage::load_boards_list_in(*root);
  if (!disk) return std::move(disk).error();
  auto merged = merge_board_lists(base, ours, *disk);
  if (!merged) return std::move(merged).error();
  // Must follow the merge, which needs the old base. Afterwards a further merge sees only what
  // changes in `ours` from here on.
  base = storage::clone_board_list(ours);
  return storage::save_boards_list_in(*root, *merged, viewer);
}

}  // namespace quenza::cloud::sync
