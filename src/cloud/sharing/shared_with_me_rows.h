// The backend's rows of boards shared with the user, as the query
// "board_shares?select=id,board_id,access_level,created_at,
//  boards(name,user_id,user_profiles(display_name,email))" answers them.
// snake_case keys exactly; other keys are ignored; a key given twice, a
// missing required key or a value of another type refuses the whole answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza::cloud::sharing {

struct OwnerProfileJoin {
  std::optional<std::string> display_name;
  std::optional<std::string> email;
  bool operator==(const OwnerProfileJoin&) const = default;
};

struct BoardJoin {
  std::string name;
  std::string user_id;
  std::optional<OwnerProfileJoin> user_profiles;  // absent or null: none
  bool operator==(const BoardJoin&) const = default;
};

struct SharedWithMeRow {
  std::string id;
  std::string board_id;
  std::string access_level;
  std::string created_at;
  std::optional<BoardJoin> boards;  // absent or null: none
  bool operator==(const SharedWithMeRow&) const = default;
};

Result<std::vector<SharedWithMeRow>> read_shared_with_me_rows(std::string_view body);

}  // namespace quenza::cloud::sharing
