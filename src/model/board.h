// A board's metadata record and its two nested colour records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenza::model {

struct BackgroundColors {
  std::optional<std::string> light;
  std::optional<std::string> dark;
  bool operator==(const BackgroundColors&) const = default;
};

struct BoardSettings {
  std::optional<BackgroundColors> backgroundColor;
  std::optional<std::string> defaultNoteColor;
  std::optional<std::string> defaultTodoColor;
  bool operator==(const BoardSettings&) const = default;
};

// Field order is the order of every writer and of the positional form.
struct Board {
  std::string id;
  std::string name;
  std::string createdAt;
  std::string updatedAt;
  std::optional<BoardSettings> settings;
  std::optional<std::string> parentId;
  std::optional<bool> isCollapsed;
  int32_t syncVersion = 1;
  bool synced = false;
  std::optional<std::string> cloudId;
  std::optional<std::string> userId;
  std::optional<bool> isTemplate;
  std::optional<std::string> sortKey;
  std::optional<bool> placementPending;
  bool operator==(const Board&) const = default;
};

}  // namespace quenza::model
