// What one pull carries from phase to phase: the plan made from the changed
// cloud rows, and the boards whose files or content did not come through.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/images/board_pictures.h"
#include "cloud/sync/sync_result.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {

inline constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

// What a pull needs from the application. The defaults of the sources are
// the signed-in session's token and the configured backend.
struct PullContext {
  data_roots::DataRoots roots;
  // Sends an event to the page; may be empty (nothing is sent).
  std::function<void(std::string_view name, std::string payload)> emit;
  std::function<Result<std::string>()> access_token;
  std::function<Result<CloudClient>()> client;
  BoardPictureFetch pictures;  // empty: fetch_board_pictures
};

struct PlannedUpdate {
  std::string local_id;
  model::CloudBoard row;
};
struct PlannedNewBoard {
  model::Board board;  // the entry boards.json gets once the file is written
  model::CloudBoard row;
};

struct PullPlan {
  std::vector<PlannedUpdate> updates;
  std::vector<PlannedNewBoard> new_boards;
  std::vector<PlannedUpdate> conflicts;
  std::vector<std::string> held_back;  // not written on this pull
  // The copies the conflict phase made: (board id, copy's id).
  std::vector<std::pair<std::string, std::string>> conflict_copies;
  // Each copied board's edit counter just before its file was read for the
  // copy: a save after that is not in the copy.
  std::vector<std::pair<std::string, std::uint64_t>> copied_at_edit;
};

// Boards whose file could not be read, or whose cloud data was not taken
// in, on this pull; they end in the retry bookkeeping and the result.
struct PullFailures {
  std::vector<std::string> unparseable;
  std::vector<std::pair<std::string, std::string>> set_aside;  // id, set-aside path
  std::vector<std::string> too_large;
  std::vector<std::pair<std::string, std::string>> refresh_failures;  // id, reason
  // Conflict copies taken back because the cloud version did not replace the
  // original after all (it still holds the local work); their files go once
  // the board list no longer names them.
  std::vector<std::string> redundant_copies;
};

// The first listed board a changed row belongs to: same cloud id, or same id.
model::Board* match_local_board(std::vector<model::Board>& boards, const model::CloudBoard& row);

// The board's name in the list, else its id.
std::string board_display_name(const model::BoardList& list, const std::string& id);

bool contains(const std::vector<std::string>& ids, std::string_view id);

}  // namespace quenza::cloud::sync
