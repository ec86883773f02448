/*
 * Turns a cloud row's optional sort key into a result in which a missing key is a success and a
 * malformed one an error.
 */
#include "cloud/sync/pull/remote_sort_key.h"

namespace quenza::cloud::sync {

board_order::SortKeyResult<std::optional<std::string>> check_remote_sort_key(
    const model::CloudBoard& row) {
  // An empty string is not a missing key; it goes on to the grammar check.
  if (!row.sortKey) return std::optional<std::string>();
  if (board_order::is_valid_sort_key(*row.sortKey)) return std::optional<std::string>(*row.sortKey);
  return board_order::SortKeyError{board_order::SortKeyCode::remote_key_invalid,
                                   "invalid sort key for remote board " + row.id + ": " +
                                       board_order::truncate_for_log(*row.sortKey)};
}

}  // namespace quenza::cloud::sync
