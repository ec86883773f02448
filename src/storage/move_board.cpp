/*
 * Changes a board's parent in its own file and in its boards.json entry, and applies sort keys to
 * the list. relocate_board holds the list's lock from reading boards.json to writing it back, and
 * checks parent, cycle and ownership before the first write. The board's file goes first, retried
 * when its stamp changes underneath; if that fails, the list is not touched. The list then lands
 * in one atomic write.
 */
#include "storage/move_board.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "board_order/viewer_order.h"
#include "model/json_io.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "files/file_stamp.h"
#include "files/os_error.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::storage {
namespace {

constexpr int kRewriteAttempts = 3;

std::mutex hook_mutex;
MoveRewriteHook rewrite_hook;

void run_hook(const fs::path& path, int attempt) {
  MoveRewriteHook hook;
  {
    std::lock_guard lock(hook_mutex);
    // Copied under the lock and called after it is released, so a hook may itself call
    // set_move_rewrite_hook without deadlock.
    hook = rewrite_hook;
  }
  if (hook) hook(path, attempt);
}

bool at_top_level(const std::optional<std::string>& parent) { return !parent || parent->empty(); }

bool same_parent(const std::optional<std::string>& current, const std::optional<std::string>& dest) {
  // A stored parent of "" means the top level just as a missing one does, so sending such a board
  // to the top level is no move and leaves its file alone.
  if (at_top_level(current)) return !dest;
  return dest && *dest == *current;
}

// Here two missing stamps mean "unchanged": a file whose metadata cannot be
// read twice running has not been seen to change.
bool unchanged(const std::optional<files::FileStamp>& a, const std::optional<files::FileStamp>& b) {
  if (!a && !b) return true;
  return a && b && *a == *b;
}

Result<void> rewrite_board_file(const fs::path& path, const std::string& board_id,
                                const std::optional<std::string>& parent, const std::string& now) {
  for (int attempt = 1;; ++attempt) {
    // Taken before the read, so that a write landing during the read shows up as a differing stamp
    // below.
    auto before = files::file_stamp(path);
    files::CappedRead read = files::read_file_capped(path, "board file");
    if (!read.ok()) return read.error.as_error();
    auto data = model::from_text<model::BoardData>(read.text);
    if (!data) return fail("Failed to parse board file: " + data.message());
    data->board.parentId = parent;
    data->board.updatedAt = now;
    data->board.synced = false;
    // Serialized before the second stamp, which leaves just the comparison between that stamp and
    // the write.
    std::string text = model::to_compact(*data);
    run_hook(path, attempt);
    auto after = files::file_stamp(path);
    if (unchanged(before, after)) {
      auto written = files::atomic_write(path, text);
      if (!written) return fail_with("Failed to write board file: ", std::move(written).error());
      // The move keeps the file's syncVersion. It is recorded without a stamp, so the stamp
      // comparison in own_last_write cannot match on it.
      put_known_sync_version(board_id, data->board.syncVersion, std::nullopt);
      return ok();
    }
    // Attempts 1 and 2 start over from a fresh read, which keeps the other writer's changes; after
    // the third the file is left as that writer made it.
    if (attempt == kRewriteAttempts)
      return fail("Board file for " + board_id +
                  " changed while the move was being written; gave up after " +
                  std::to_string(kRewriteAttempts) + " attempts");
  }
}

}  // namespace

void set_move_rewrite_hook(MoveRewriteHook hook) {
  std::lock_guard lock(hook_mutex);
  rewrite_hook = std::move(hook);
}

// Climbs from the new parent towards the top level, looking for the board. With C under B under A,
// moving A into C visits C, B, A and answers true; moving C into A visits A alone and answers
// false.
bool would_create_cycle(const std::vector<model::Board>& boards, const std::string& parent,
                        const std::string& board_id) {
  std::set<std::string> visited;
  std::string p = parent;
  while (true) {
    if (p == board_id) return true;
    // A loop already in the list that does not include the board would otherwise keep this climb
    // going forever.
    if (!visited.insert(p).second) return false;
    const model::Board* entry = find_board_entry(boards, p);
    if (!entry || at_top_level(entry->parentId)) return false;
    p = *entry->parentId;
  }
}

Result<void> check_placement_owners(const std::vector<model::Board>& boards,
                                    const std::vector<board_order::KeyAssignment>& assignments,
                                    const std::optional<std::string>& viewer) {
  for (const auto& [id, key] : assignments) {
    const model::Board* entry = find_board_entry(boards, id);
    // Boards without an owner, and ids not in the list, can be placed by anyone, even with no
    // viewer.
    if (!entry || !entry->userId || entry->userId->empty()) continue;
    if (!viewer || viewer->empty() || *viewer != *entry->userId)
      return fail("Board " + id +
                  " is owned by someone else; only its owner may change where it sits in the list");
  }
  return ok();
}

Result<bool> board_file_exists(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  // Just a missing file answers false. Other errors, such as a denied directory, are failures, so
  // the caller does not mistake an unreadable board for one without a file.
  if (errno == ENOENT) return false;
  int err = errno;
  return files::os_failure("Failed to check the board file: ", err);
}

Result<void> relocate_board(const std::string& board_id, const std::optional<std::string>& parent,
                            const std::optional<std::vector<board_order::KeyAssignment>>& placement,
                            const std::optional<std::string>& viewer, const fs::path& boards_dir,
                            const fs::path& root) {
  TRY(security::validate_id(board_id, "board"));
  if (parent) {
    TRY(security::validate_id(*parent, "parent_board"));
    if (*parent == board_id) return fail("A board cannot be its own parent");
  }
  const fs::path list_path = root / data_roots::kBoardsListFile;

  // One cycle under the lock, so that no other writer of boards.json can
  // slip in between this read and the write below.
  auto lock = lock_boards_list();
  struct stat st;
  // Unlike list_boards, a move needs an existing list, so a missing one is an error.
  if (::stat(list_path.c_str(), &st) != 0) return fail("boards.json not found");
  files::CappedRead read = files::read_file_capped(list_path, "boards.json");
  if (!read.ok()) return read.error.as_error();
  auto parsed = model::from_text<model::BoardList>(read.text);
  if (!parsed) return fail("Failed to parse boards.json: " + parsed.message());
  model::BoardList& list = *parsed;

  const model::Board* board = find_board_entry(list.boards, board_id);
  if (!board) return fail("Board not found: " + board_id);
  if (parent) {
    if (!find_board_entry(list.boards, *parent)) return fail("Board not found: " + *parent);
    if (would_create_cycle(list.boards, *parent, board_id))
      return fail("Board " + board_id + " cannot be moved into its own sub-board " + *parent);
  }

  // Worked out before the entry changes, since it compares against the old parent.
  const bool moves = !same_parent(board->parentId, parent);
  std::vector<board_order::KeyAssignment> assignments;
  // A given placement wins even when it is empty, in which case no key is minted. With neither a
  // placement nor a new parent, there are no assignments.
  if (placement)
    assignments = *placement;
  else if (moves)
    assignments = board_order::mint_board_sort_key(list.boards, board_id, parent, viewer);
  TRY(check_placement_owners(list.boards, assignments, viewer));

  const std::string now = now_rfc3339();
  fs::path file = TRY(board_file_path(boards_dir, board_id));
  if (moves) {
    // A board that is listed but has no file still moves; just its list entry changes.
    if (TRY(board_file_exists(file))) TRY(rewrite_board_file(file, board_id, parent, now));
    model::Board* entry = find_board_entry(list.boards, board_id);
    entry->parentId = parent;
    entry->updatedAt = now;
    entry->synced = false;
  }
  board_order::apply_sort_key_assignments(list.boards, assignments);
  // Sorting can shift entries within the vector, so board and entry must not be used after this.
  if (!assignments.empty()) board_order::sort_boards_for_viewer(list.boards, viewer);

  auto written = files::atomic_write(list_path, serialize_board_list_pretty(list));
  if (!written) return fail_with("Failed to write boards.json: ", std::move(written).error());
  return ok();
}

Result<void> update_board_parent(const data_roots::DataRoots& roots, const std::string& board_id,
                                 const std::optional<std::string>& parent) {
  TRY(security::validate_id(board_id, "board"));
  fs::path root = TRY(roots.current_data_root());
  fs::path boards = TRY(roots.boards_dir());
  return relocate_board(board_id, parent, std::nullopt, roots.current_user_id(), boards, root);
}

}  // namespace quenza::storage
