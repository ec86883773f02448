// The boards other accounts shared with the signed-in user, and opening one
// of them straight from the backend without touching local data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/board_fetch.h"
#include "cloud/client/cloud_client.h"
#include "cloud/sharing/shared_with_me_rows.h"
#include "core/result.h"
#include "json/writer.h"
#include "model/cloud_board.h"

namespace quenza::cloud::sharing {

struct SharedWithMeBoard {
  std::string boardId;
  std::string boardName;
  std::optional<std::string> ownerName;
  std::string ownerEmail;  // the owner's id when no address is known
  std::string accessLevel;
  std::string sharedAt;
  bool operator==(const SharedWithMeBoard&) const = default;
};

// Rows without a joined board are left out; the order is kept.
std::vector<SharedWithMeBoard> shared_boards_from_rows(const std::vector<SharedWithMeRow>& rows);
void write_shared_with_me_board(json::Writer& w, const SharedWithMeBoard& board);

Result<std::vector<SharedWithMeBoard>> get_shared_with_me_boards(const CloudClient& client,
                                                                 std::string_view access_token);

// A fetched board as the pull would write it, as compact JSON: the pull's
// one converter of cloud elements (every kind, sources and strokes checked).
// The pull lies above this folder, so app/ hands it in.
using LocalBoardWriter =
    std::function<std::string(const model::CloudBoard& board, const std::vector<CloudElement>& elements)>;

// The answer of load_shared_board as JSON text: {board, accessLevel,
// elements, boardData}: the rows in their cloud form, and `boardData`, the
// board as `as_local` writes it. `accessLevel` is "edit" only when an edit
// share of this board is the user's; anything else opens to view. Nothing
// is written to disk.
Result<std::string> load_shared_board(const CloudClient& client, std::string_view access_token,
                                      std::string_view board_id, const LocalBoardWriter& as_local);

}  // namespace quenza::cloud::sharing
