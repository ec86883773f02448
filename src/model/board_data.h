// The content of one board file: metadata, elements and the saved view.
#pragma once

#include <optional>
#include <vector>

#include "model/board.h"
#include "model/element.h"

namespace quenza::model {

struct ViewportState {
  double zoom = 1;
  double panX = 0;
  double panY = 0;
  bool operator==(const ViewportState&) const = default;
};

struct BoardData {
  Board board;
  std::vector<Element> elements;
  std::optional<ViewportState> viewport;
  bool operator==(const BoardData&) const = default;
};

}  // namespace quenza::model
