// Element rows as the cloud stores them, for the cloud benchmarks: `n` notes
// of one user laid out in a grid of 40 columns, each with a title, a line of
// text and a colour, as a moodboard's notes are.
#pragma once

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "cloud/client/board_fetch.h"

namespace quenza::bench {

inline std::vector<cloud::CloudElement> note_rows(int n, const std::string& user) {
  std::vector<cloud::CloudElement> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    cloud::CloudElement e;
    e.id = "el-" + std::to_string(i);
    e.userId = user;
    e.elementType = "note";
    e.x = i % 40 * 220;
    e.y = i / 40 * 140;
    e.width = 200;
    e.height = 120;
    e.zIndex = i;
    e.data = boost::json::object{{"title", "Note " + std::to_string(i)},
                                 {"content", "A note of a moodboard, number " + std::to_string(i)},
                                 {"color", "#ffeeaa"}};
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quenza::bench
