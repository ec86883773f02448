// The backend's element rows and this program's elements, both ways: the
// row columns carry geometry, z-order, lock and version; the JSON object
// `data` carries everything kind-specific. Reading is lenient (wrong types
// take defaults, unsafe sources are replaced); writing never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "cloud/client/board_fetch.h"
#include "core/result.h"
#include "model/board_data.h"
#include "model/cloud_board.h"
#include "model/element.h"

namespace quenza::cloud::sync {

// The board record, its viewport (when the row has zoom, panX and panY) and
// every element that converts, in row order. Rows that do not convert are
// logged and left out. Never fails.
model::BoardData cloud_board_to_local(const model::CloudBoard& row,
                                      const std::vector<CloudElement>& elements);

// One row as an element, or the reason it cannot be one (a version outside
// 32 bits, an unknown element type).
Result<model::Element> cloud_element_to_local(const CloudElement& row);

// The row an element is uploaded as, for the given board and user ids.
CloudElement local_element_to_cloud(const model::Element& element,
                                            std::string_view board_id, std::string_view user_id);

// Inserts the key with a string, or nothing when the text is absent.
void insert_optional_string(boost::json::object& data, std::string_view key,
                            const std::optional<std::string>& text);
// Inserts the key with a number (null when not finite), or nothing when
// the value is absent.
void insert_optional_number(boost::json::object& data, std::string_view key,
                            const std::optional<double>& number);

}  // namespace quenza::cloud::sync
