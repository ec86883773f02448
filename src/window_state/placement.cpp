/*
 * Decides where the main window opens by arithmetic on rectangles alone. compute_placement turns
 * down saved bounds that are absent or too small, restores them when one monitor shows enough of
 * them, and otherwise maximizes on the primary or first monitor.
 */
#include "window_state/placement.h"

#include <algorithm>
#include <limits>

namespace quenza::window_state {

namespace {

bool usable(const std::optional<SavedWindow>& saved) {
  return saved && saved->bounds && saved->bounds->width >= kMinRestoreWidth &&
         saved->bounds->height >= kMinRestoreHeight;
}

std::int64_t overlap(std::int64_t a, std::int64_t a_len, std::int64_t b, std::int64_t b_len) {
  // A gap gives a negative length: 0 to 100 against 150 to 250 is 100 - 150 = -50.
  return std::min(a + a_len, b + b_len) - std::max(a, b);
}

bool visible_on(const Rect& r, const Rect& m) {
  return overlap(r.x, r.width, m.x, m.width) >= kMinOverlapX &&
         overlap(r.y, r.height, m.y, m.height) >= kMinOverlapY;
}

std::int32_t saturating_add(std::int32_t base, std::uint32_t offset) {
  const std::int64_t sum = std::int64_t{base} + std::int64_t{offset};
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Rect fit_on_monitor(std::uint32_t width, std::uint32_t height, const Rect& m) {
  Rect r;
  // Dividing first cannot overflow: 1366 gives 136 * 9 = 1224. The result never exceeds the
  // monitor, so the subtractions below cannot wrap.
  r.width = std::min(width, (m.width / 10) * 9);
  r.height = std::min(height, (m.height / 10) * 9);
  r.x = saturating_add(m.x, (m.width - r.width) / 2);
  r.y = saturating_add(m.y, (m.height - r.height) / 2);
  return r;
}

WindowPlacement compute_placement(const std::optional<SavedWindow>& saved,
                                  std::span<const Rect> monitors,
                                  const std::optional<Rect>& primary) {
  std::optional<Rect> on = primary;
  if (!on && !monitors.empty()) on = monitors.front();

  if (!usable(saved)) return Maximize{on, std::nullopt};

  const Rect& bounds = *saved->bounds;
  // The overlap must lie on a single monitor; pieces on two are not added up.
  for (const Rect& m : monitors)
    if (visible_on(bounds, m)) return Restore{bounds, saved->maximized};

  std::optional<Rect> normal;
  if (on) normal = fit_on_monitor(bounds.width, bounds.height, *on);
  return Maximize{on, normal};
}

}  // namespace quenza::window_state
