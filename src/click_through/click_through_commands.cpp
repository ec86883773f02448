// set_click_through in the command table.
#include "click_through/click_through.h"
#include "lib/handlers.h"
#include "lib/shape_rect.h"

namespace quenza::click_through {
namespace {

struct SetClickThroughArgs {
  std::optional<window_shape::ShapeRect> bar;
  std::uint64_t seq = 0;
};
BOOST_DESCRIBE_STRUCT(SetClickThroughArgs, (), (bar, seq))

}  // namespace

void register_click_through_commands(lib::HandlerRegistry& r) {
  r.task<SetClickThroughArgs>("set_click_through", [](lib::CommandContext& c,
                                                     SetClickThroughArgs a) -> runtime::Task<Result<lib::Answer>> {
    const auto& bar = a.bar;
    const std::uint64_t seq = a.seq;
    // A bar that converts to nothing (not finite, or no size) ends
    // click-through like a null bar.
    std::optional<PixelRect> pixels;
    if (bar) pixels = window_shape::to_pixel_rect(bar->x, bar->y, bar->width, bar->height);
    // Switching may wait up to 500 ms for the main thread: not on a worker.
    auto app = c.request.app;
    const std::string label = c.request.webview.label;
    Result<void> done = co_await runtime::run_blocking(
        [&] { return set_click_through(app, label, pixels, seq); });
    if (!done) co_return std::move(done).error();
    co_return lib::Answer::null();
  });
}

}  // namespace quenza::click_through
