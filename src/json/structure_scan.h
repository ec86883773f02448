// A fast look at the structure of a JSON text, without parsing it: where its
// largest array is, and where that array may be cut into runs of items.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quenza::json {

struct SplittableArray {
  std::size_t open = 0;   // offset of its '['
  std::size_t close = 0;  // offset of its ']'
  // The objects and arrays around it.
  std::size_t depth = 0;
  // Offsets of some of the commas between its items, in order: about one in
  // every 1/256 of the text, so that runs of items of about equal length
  // can be chosen from them.
  std::vector<std::size_t> cuts;
};

// The array spanning the most bytes among those with a comma to cut at.
// Strings are passed over with their escapes; no other check is made, so a
// text that is not JSON may still give an answer (its parse then fails).
// None when there is no such array or the structure is plainly broken
// (brackets that do not pair up, a string left open, nesting beyond
// `max_depth`).
std::optional<SplittableArray> find_splittable_array(std::string_view text, std::size_t max_depth);

}  // namespace quenza::json
