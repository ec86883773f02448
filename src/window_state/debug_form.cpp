/*
 * Builds the log text for a window placement from the inside out: rectangles are formatted first,
 * then the saved windows and placements that contain them, then the whole message. The overloads
 * call one another, so a rectangle reads the same wherever it appears.
 */
#include "window_state/debug_form.h"

#include "logging/format.h"

namespace quenza::window_state {

namespace {
// Serves both optional overloads below; the overload for the inner type is chosen by T, so T needs
// its own debug_form.
template <class T>
std::string optional_form(const std::optional<T>& v) {
  return v ? "Some(" + debug_form(*v) + ")" : std::string("None");
}
}  // namespace

std::string debug_form(const Rect& r) {
  return format("Rect { x: {}, y: {}, width: {}, height: {} }", r.x, r.y, r.width, r.height);
}

std::string debug_form(const SavedWindow& s) {
  return format("SavedWindow { bounds: {}, maximized: {} }", debug_form(s.bounds), s.maximized);
}

std::string debug_form(const WindowPlacement& p) {
  // A further kind of placement would need its own branch before std::get, which throws when the
  // variant does not hold Maximize.
  if (const auto* r = std::get_if<Restore>(&p))
    return format("Restore { bounds: {}, then_maximize: {} }", debug_form(r->bounds),
                  r->then_maximize);
  const auto& m = std::get<Maximize>(p);
  return format("Maximize { on: {}, normal: {} }", debug_form(m.on), debug_form(m.normal));
}

std::string debug_form(const std::optional<Rect>& r) { return optional_form(r); }
std::string debug_form(const std::optional<SavedWindow>& s) { return optional_form(s); }

std::string debug_form(std::span<const Rect> list) {
  std::string out = "[";
  for (std::size_t k = 0; k < list.size(); ++k) {
    // The separator goes before each element but the first, so an empty list prints as "[]".
    if (k) out += ", ";
    out += debug_form(list[k]);
  }
  return out + "]";
}

std::string placement_log_message(const WindowPlacement& placement,
                                  const std::optional<SavedWindow>& saved,
                                  std::span<const Rect> monitors,
                                  const std::optional<Rect>& primary) {
  return format("Main window placement: {} (saved {}, monitors {}, primary {})",
                debug_form(placement), debug_form(saved), debug_form(monitors),
                debug_form(primary));
}

}  // namespace quenza::window_state
