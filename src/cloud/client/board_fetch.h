// Fetching one cloud board: its row and every live element, paged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_error.h"
#include "core/result.h"
#include "model/cloud_board.h"

namespace quenza::cloud {

// One row of the elements table (camelCase or snake_case keys).
struct CloudElement {
  std::string id;
  std::string boardId;
  std::string userId;
  std::string elementType;
  double x = 0, y = 0, width = 0, height = 0;
  double rotation = 0;
  std::int32_t zIndex = 0;
  boost::json::value data;
  bool locked = false;
  std::int64_t syncVersion = 0;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
};

// Reads a JSON array of element rows; one refused row refuses the text.
Result<std::vector<CloudElement>> read_cloud_elements(std::string_view text);

using CloudBoardData = std::pair<model::CloudBoard, std::vector<CloudElement>>;

// Nothing when the backend has no such board for this user. The elements
// come in pages ordered by z_index, then id; a set of pages that does not add
// up to the backend's count fails rather than answering part of the board.
CloudResult<std::optional<CloudBoardData>> fetch_board_data(const CloudClient& client,
                                                            std::string_view access_token,
                                                            std::string_view board_id);

}  // namespace quenza::cloud
