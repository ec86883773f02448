/*
 * Keeps the process-wide record of which boards are claimed and whether a global sync runs, behind
 * one mutex held just for each test or change. A board claim comes back as a guard whose
 * destruction takes the id out of the set. The global side has no guard: a successful begin has to
 * be paired with an explicit end, or both kinds of claim are refused from then on.
 */
#include "storage/board_sync_lock.h"

#include <mutex>
#include <set>

namespace quenza::storage {
namespace {

// One mutex for the set and the global flag: the claims are short and rare
// enough that sharding buys nothing, and it closes the window between the
// flag test and the insertion.
struct SyncClaims {
  std::mutex mutex;
  std::set<std::string, std::less<>> boards_being_synced;
  bool global_sync = false;
};

SyncClaims& claims() {
  static SyncClaims c;
  return c;
}

}  // namespace

BoardSyncGuard::BoardSyncGuard(BoardSyncGuard&& other) noexcept
    : board_id_(std::move(other.board_id_)), owned_(other.owned_) {
  // A claim has one owner: the moved-from guard, whose id is now unspecified, must release nothing
  // in its destructor.
  other.owned_ = false;
}

BoardSyncGuard& BoardSyncGuard::operator=(BoardSyncGuard&& other) noexcept {
  if (this != &other) {
    // The claim held so far is given up first; its id is overwritten next, and its entry would
    // stay in the set.
    release();
    board_id_ = std::move(other.board_id_);
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

BoardSyncGuard::~BoardSyncGuard() { release(); }

void BoardSyncGuard::release() {
  if (!owned_) return;
  owned_ = false;
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  auto it = c.boards_being_synced.find(board_id_);
  if (it != c.boards_being_synced.end()) c.boards_being_synced.erase(it);
}

std::optional<BoardSyncGuard> try_lock_board_sync(std::string_view board_id) {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  if (c.global_sync) return std::nullopt;
  if (!c.boards_being_synced.emplace(board_id).second) return std::nullopt;
  // The temporary guard is destroyed while the mutex is still held. The move took its ownership,
  // so release returns before it would lock the mutex a second time.
  return BoardSyncGuard(std::string(board_id));
}

bool try_begin_global_sync() {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  if (c.global_sync || !c.boards_being_synced.empty()) return false;
  c.global_sync = true;
  return true;
}

void end_global_sync() {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  c.global_sync = false;
}

bool global_sync_running() {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  return c.global_sync;
}

bool is_board_being_synced(std::string_view board_id) {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  return c.boards_being_synced.find(board_id) != c.boards_being_synced.end();
}

}  // namespace quenza::storage
