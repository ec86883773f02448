// Claims on single boards by the upload side (and by get_board while it
// rewrites a board file), exclusive against each other and against a global
// sync run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenza::storage {

// Holds one board's claim; dropping it releases the claim. Move-only.
class BoardSyncGuard {
 public:
  explicit BoardSyncGuard(std::string board_id) : board_id_(std::move(board_id)) {}
  BoardSyncGuard(BoardSyncGuard&& other) noexcept;
  BoardSyncGuard& operator=(BoardSyncGuard&& other) noexcept;
  BoardSyncGuard(const BoardSyncGuard&) = delete;
  BoardSyncGuard& operator=(const BoardSyncGuard&) = delete;
  ~BoardSyncGuard();

  const std::string& board_id() const { return board_id_; }

 private:
  void release();
  std::string board_id_;
  bool owned_ = true;
};

// Nothing while a global sync runs or while the board is already claimed.
std::optional<BoardSyncGuard> try_lock_board_sync(std::string_view board_id);

// The global side: a pull or full sync sets the flag while it runs and starts
// only when no board is claimed. Both tests and the set happen under one
// lock, so a board claim can never slip in between them.
bool try_begin_global_sync();
void end_global_sync();
bool global_sync_running();
bool is_board_being_synced(std::string_view board_id);

}  // namespace quenza::storage
