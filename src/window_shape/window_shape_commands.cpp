// The window-pinning commands in the command table. All three answer inside
// the call.
#include "lib/handlers.h"
#include "lib/shape_rect.h"
#include "window_shape/window_shape.h"

namespace quenza::window_shape {
namespace {

struct SetWindowShapeArgs {
  // Optional, so that a page can send no list at all, which is different from sending an empty
  // one.
  std::optional<std::vector<ShapeRect>> rects;
};
BOOST_DESCRIBE_STRUCT(SetWindowShapeArgs, (), (rects))

}  // namespace

void register_window_shape_commands(lib::HandlerRegistry& r) {
  r.in_call("get_window_pin_support", [](lib::CommandContext&) -> Result<lib::Answer> {
    return lib::Answer::json_text(pin_support_json(get_window_pin_support()));
  });
  r.in_call("get_window_see_through_mode", [](lib::CommandContext& c) -> Result<lib::Answer> {
    // The mode is shared state registered elsewhere; this command only reads it.
    auto mode = TRY(c.state<SeeThroughMode>("SeeThroughMode"));
    return lib::Answer::string(see_through_mode_name(*mode));
  });
  r.in_call<SetWindowShapeArgs>("set_window_shape", [](lib::CommandContext& c, SetWindowShapeArgs a) -> Result<lib::Answer> {
    const auto& rects = a.rects;
    ShapeRects converted;
    // Without a list, converted stays none and the full window is restored. A list whose
    // rectangles all have zero size becomes an empty list instead, which leaves nothing drawn or
    // clickable.
    if (rects) converted = to_shape_rects(*rects);
    TRY(set_window_shape(c.app(), c.request.webview.label, converted));
    return lib::Answer::null();
  });
}

}  // namespace quenza::window_shape
