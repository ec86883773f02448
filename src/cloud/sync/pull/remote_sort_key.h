// A cloud board's sort key, checked before the pull adopts it: a malformed
// key written by another client would break the local order.
#pragma once

#include <optional>
#include <string>

#include "board_order/sort_keys.h"
#include "model/cloud_board.h"

namespace quenza::cloud::sync {

// No key when the row has none; the key when it follows the grammar; else a
// `remote_key_invalid` error naming the board and the (shortened) key.
board_order::SortKeyResult<std::optional<std::string>> check_remote_sort_key(
    const model::CloudBoard& row);

}  // namespace quenza::cloud::sync
