// The backend's row form of a board (camelCase or snake_case keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenza::model {

struct CloudBoard {
  std::string id;
  std::string name;
  std::optional<std::string> userId;
  std::optional<std::string> parentId;
  std::optional<std::string> cloudId;
  int32_t syncVersion = 0;
  std::string updatedAt;
  std::optional<double> panX;
  std::optional<double> panY;
  std::optional<double> zoom;
  std::optional<std::string> sortKey;
  std::optional<bool> isTemplate;
  bool synced = false;
  bool operator==(const CloudBoard&) const = default;
};

// A row of a listing that selects board ids only.
struct BoardIdRow {
  std::string id;
  bool operator==(const BoardIdRow&) const = default;
};

}  // namespace quenza::model
