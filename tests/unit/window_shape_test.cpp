/*
 * Checks the rules for cutting a window to a shape: how page rectangles become pixel rectangles,
 * when pinning is reported as supported, and what reaches the window when a shape is applied,
 * reapplied or reset. The pure rules run from tables of input and expected output. For the rest,
 * fakes log their calls: set_window_shape finds the window by its label through the ShapeWindows
 * in the app's state, and the work on the main thread changes both the window and the store. The
 * store behind window_shape_store() is not tied to one app, so the tests that use it leave it
 * empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "window_shape/window_shape.h"
#include "window_shape/white_space.h"
#include "window_test_support.h"

namespace quenza::window_shape {
namespace {

struct PageRect {
  double x, y, width, height;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

TEST(ToShapeRects, ClampsRoundsAndDrops) {
  struct Case {
    PageRect in;
    // No value means the rectangle is dropped.
    std::optional<PixelRect> out;
  };
  // The position is rounded down and the size up, each by itself: 10.7, -3.2 becomes 10, -4 and
  // 100.2 by 0.4 becomes 101 by 1. The last row shows that the size does not come from rounded
  // edges, as -0.5 to 0.5 would then be 2 wide. Values beyond 32767 either way are held there. A
  // zero or negative size, a NaN or an infinity drops the rectangle.
  const Case cases[] = {
      {{10.7, -3.2, 100.2, 0.4}, PixelRect{10, -4, 101, 1}},
      {{-40000, 40000, 50000, 20}, PixelRect{-32767, 32767, 32767, 20}},
      {{5, 5, 0, 10}, std::nullopt},
      {{5, 5, -3, 10}, std::nullopt},
      {{5, 5, 10, 0.0000001}, PixelRect{5, 5, 10, 1}},
      {{kNaN, 0, 10, 10}, std::nullopt},
      {{0, 0, kInf, 10}, std::nullopt},
      {{0, -kInf, 10, 10}, std::nullopt},
      {{-0.5, 0.999, 1, 1}, PixelRect{-1, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    auto got = to_shape_rects(std::vector<PageRect>{c.in});
    if (c.out)
      EXPECT_EQ(got, std::vector<PixelRect>{*c.out}) << c.in.x << "," << c.in.y;
    else
      EXPECT_TRUE(got.empty()) << c.in.x << "," << c.in.y << "," << c.in.width;
  }
}

TEST(ToShapeRects, KeepsOrderAndAtMost4096) {
  std::vector<PageRect> many;
  many.push_back({0, 0, 0, 0});  // dropped, does not count
  for (int k = 0; k < 5000; ++k) many.push_back({double(k), 0, 1, 1});
  auto got = to_shape_rects(many);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got.front().x, 0);
  // Had the dropped rectangle used up a place, the last x would be 4094.
  EXPECT_EQ(got.back().x, 4095);
  EXPECT_TRUE(to_shape_rects(std::vector<PageRect>{}).empty());
}

TEST(PinSupport, DetectsWaylandSessions) {
  struct Case {
    std::map<std::string, std::string> env;
    bool supported;
  };
  // The session type is trimmed, Unicode spaces included, and compared whole without regard to
  // case, so "waylandx" and "way land" do not match. A WAYLAND_DISPLAY that is not blank decides
  // by itself, even beside an x11 session.
  const Case cases[] = {
      {{}, true},
      {{{"XDG_SESSION_TYPE", "x11"}}, true},
      {{{"XDG_SESSION_TYPE", "wayland"}}, false},
      {{{"XDG_SESSION_TYPE", " WayLand\t\n"}}, false},
      {{{"XDG_SESSION_TYPE", "\u00a0wayland\u3000"}}, false},
      {{{"XDG_SESSION_TYPE", "waylandx"}}, true},
      {{{"XDG_SESSION_TYPE", "way land"}}, true},
      {{{"XDG_SESSION_TYPE", "\xffwayland"}}, true},  // not UTF-8: unset
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"WAYLAND_DISPLAY", ""}}, true},
      {{{"WAYLAND_DISPLAY", " \t "}}, true},
      {{{"WAYLAND_DISPLAY", "\xfe"}}, true},
  };
  for (const auto& c : cases) {
    // An absent variable gives no value, while one set to "" gives an empty string, so the table
    // can test both.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const PinSupport got = get_window_pin_support(env);
    EXPECT_EQ(got.supported, c.supported) << ::testing::PrintToString(c.env);
    EXPECT_EQ(pin_support_json(got), c.supported ? R"({"supported":true,"reason":null})"
                                                 : R"({"supported":false,"reason":"wayland"})");
  }
}

TEST(PinSupport, AnAnswerIsValidJsonWhateverTheReason) {
  // The expected text is a raw string: its \" and \n are two characters each, the JSON escapes of
  // the quote and the line break.
  EXPECT_EQ(pin_support_json({false, std::string("no \"top\"\n")}),
            R"({"supported":false,"reason":"no \"top\"\n"})");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u2003 a b\u2029\u0085"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("é"), "é");
}

TEST(SeeThroughMode, NamesAndValues) {
  EXPECT_EQ(see_through_mode_name(SeeThroughMode::Transparent), "transparent");
  EXPECT_EQ(see_through_mode_name(SeeThroughMode::Shape), "shape");
  EXPECT_EQ(see_through_mode_name(SeeThroughMode::Unavailable), "none");
  // The number is pinned as well as the name, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(SeeThroughMode::Unavailable), 2);
}

class FakeShapeWindow : public ShapeWindow {
 public:
  bool ready = true;
  // Holds the number of rectangles per call, not their coordinates.
  std::vector<std::string> calls;
  bool can_shape() override { return ready; }
  void set_shapes(const std::vector<PixelRect>& rects) override {
    calls.push_back("shapes " + std::to_string(rects.size()));
  }
  void reset_shapes() override { calls.push_back("reset"); }
  void set_visible_shape(const std::vector<PixelRect>& rects) override {
    calls.push_back("visible " + std::to_string(rects.size()));
  }
};

TEST(ApplyWindowShape, RecordsWhatItAppliesAndAsksForARefresh) {
  WindowShapeStore store;
  ShapeRefreshFlag refresh;
  FakeShapeWindow window;

  apply_window_shape(window, std::vector<PixelRect>{}, store, refresh);
  ASSERT_TRUE(store.copy().has_value());  // an empty list, not the full window
  EXPECT_TRUE(store.copy()->empty());
  EXPECT_TRUE(refresh.take());

  apply_window_shape(window, std::vector<PixelRect>{{1, 2, 3, 4}}, store, refresh);
  apply_window_shape(window, std::vector<PixelRect>{{1, 2, 3, 4}}, store, refresh);
  // Two applies raise one flag: the first take() clears it and the second finds nothing.
  EXPECT_TRUE(refresh.take());
  EXPECT_FALSE(refresh.take());
  reapply_visible_shape(window, store);

  apply_window_shape(window, std::nullopt, store, refresh);
  EXPECT_FALSE(store.copy().has_value());
  reapply_visible_shape(window, store);  // nothing to set again
  EXPECT_EQ(window.calls, (std::vector<std::string>{"shapes 0", "shapes 1", "shapes 1",
                                                    "visible 1", "reset"}));

  // A window not realised yet keeps everything as it was.
  window.ready = false;
  // Clears what the earlier calls raised, so that raised() below speaks for the next call alone.
  refresh.take();
  apply_window_shape(window, std::vector<PixelRect>{{1, 2, 3, 4}}, store, refresh);
  EXPECT_FALSE(store.copy().has_value());
  EXPECT_FALSE(refresh.raised());
}

// An application whose main thread is elsewhere: posted work waits in a queue.
class QueuedApp : public testing_support::FakeApp {
 public:
  QueuedApp() : FakeApp({}) {}
  std::vector<std::function<void()>> queue;
  bool main = false;
  // Queues even while main is true, so work that runs at once in that state cannot have come
  // through here.
  void run_on_main(std::function<void()> work) override { queue.push_back(std::move(work)); }
  bool on_main_thread() const override { return main; }
};

struct OneShapeWindow : ShapeWindows {
  std::shared_ptr<FakeShapeWindow> window = std::make_shared<FakeShapeWindow>();
  std::shared_ptr<ShapeWindow> find(std::string_view label) override {
    return label == "main" ? window : nullptr;
  }
};

TEST(SetWindowShape, PostsToTheMainThreadWithoutWaiting) {
  QueuedApp app;
  auto windows = std::make_shared<OneShapeWindow>();
  // Registered under the interface type, not as OneShapeWindow.
  app.state().manage<ShapeWindows>(windows);

  // Success here means that the window was found and the work posted; the shape is not applied
  // until the queue runs.
  ASSERT_TRUE(set_window_shape(app, "main", std::vector<PixelRect>{{0, 0, 5, 5}}).ok());
  EXPECT_TRUE(windows->window->calls.empty());
  ASSERT_EQ(app.queue.size(), 1u);
  app.queue.front()();
  EXPECT_EQ(windows->window->calls, std::vector<std::string>{"shapes 1"});

  app.main = true;  // on the main thread it runs at once
  ASSERT_TRUE(set_window_shape(app, "main", std::nullopt).ok());
  EXPECT_EQ(windows->window->calls.back(), "reset");
  EXPECT_FALSE(window_shape_store().copy().has_value());

  // An unknown label is reported to the caller as a failure.
  EXPECT_FALSE(set_window_shape(app, "other", std::nullopt).ok());
}

}  // namespace
}  // namespace quenza::window_shape

namespace quenza::window_shape {
namespace {

TEST(ResetWindowShape, APageLoadRestoresTheFullWindow) {
  QueuedApp app;
  app.main = true;
  auto windows = std::make_shared<OneShapeWindow>();
  app.state().manage<ShapeWindows>(windows);

  // Puts a shape in the store, which the first reset below needs in order to reach the window.
  ASSERT_TRUE(set_window_shape(app, "main", std::vector<PixelRect>{{0, 0, 5, 5}}).ok());
  reset_window_shape(app, "main");
  EXPECT_EQ(windows->window->calls, (std::vector<std::string>{"shapes 1", "reset"}));
  EXPECT_FALSE(window_shape_store().copy().has_value());

  reset_window_shape(app, "main");  // nothing cut: nothing to do
  EXPECT_EQ(windows->window->calls.size(), 2u);
}

}  // namespace
}  // namespace quenza::window_shape
