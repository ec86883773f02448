// What follows a refused board upload: a refused parent moves the board to
// the top level and sends it once more, a version conflict goes to the
// conflict handling, a board the cloud no longer has (or no longer lets this
// account write) is detached from the cloud, and any other failure counts
// towards offline mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/value.hpp>

#include "cloud/client/board_fetch.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/board_data.h"

namespace quenza::cloud::sync {

// Adds the id to cloudDetachedBoardIds under the sync-state lock; true when
// it was not there yet.
Result<bool> record_cloud_detached(const data_roots::DataRoots& roots, std::string_view board_id);

// The value with every number as a double, as the backend keeps numbers
// in element data: 40 and 40.0 are one value there.
boost::json::value numbers_as_doubles(const boost::json::value& v);

// Whether the cloud's board is exactly what a push of `board` sends: its
// name, its parent and every element (kind, geometry, order, lock and
// data). A cloud version ahead of a board file that holds exactly that is
// this computer's own upload whose answer never came back (the program was
// stopped in between): the file only has to take note of the version.
bool cloud_holds_exactly(const model::BoardData& board, const CloudBoardData& cloud,
                         std::string_view user_id);

// Where a board's cloud row stands. Its owner still reads a row deleted in
// the cloud (it sits in their trash), so "deleted" is told apart from a row
// this account cannot read or that never existed.
enum class CloudRowState { live, deleted, absent };
CloudResult<CloudRowState> cloud_row_state(const CloudClient& client, const std::string& token,
                                           const std::string& cloud_id);

// Takes the row out of its owner's trash, so this computer's version can be
// saved over it.
CloudResult<std::monostate> restore_cloud_board(const CloudClient& client, const std::string& token,
                                                const std::string& cloud_id);

enum class RehomeOutcome { Rehomed, NotRehomed };
// Clears the board's parent in boards.json and in its file (unless the cloud
// advanced the file, or there is no parent or no file), with a fresh top-level
// sort key pending for the next sort-key push. `board` loses its parent on
// Rehomed.
Result<RehomeOutcome> rehome_to_top_level(const data_roots::DataRoots& roots, model::BoardData& board,
                                          std::int32_t sync_version);

}  // namespace quenza::cloud::sync
