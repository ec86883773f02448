// The bounds a saved element's geometry must keep, in board units. The save
// refuses an element outside them ("Element '{}': x value {} is out of
// range ..."), so whatever creates or moves an element (imports, pastes,
// edits) clamps to these same numbers first; bounds are inclusive.
#pragma once

#include <cstddef>

namespace quenza::storage {

// x and y: from -kMaxCoordinate to kMaxCoordinate.
inline constexpr double kMaxCoordinate = 200000;
// width and height: greater than 0, at most kMaxElementSize.
inline constexpr double kMaxElementSize = 10000;
// rotation, in degrees: from 0 to kMaxRotation.
inline constexpr double kMaxRotation = 360;
inline constexpr std::size_t kMaxElementsPerBoard = 10000;

}  // namespace quenza::storage
