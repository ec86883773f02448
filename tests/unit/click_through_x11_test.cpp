// Runs against the X server in DISPLAY (the test script starts Xvfb); skipped
// without one.
#include <gtest/gtest.h>

#include "window_shape/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdlib>

#include "click_through/x11_input_shape.h"

namespace quenza::click_through {
namespace {

class X11Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "cannot open the X display";
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display_, &event_base, &error_base))
      GTEST_SKIP() << "no SHAPE extension";
    const Window root = DefaultRootWindow(display_);
    // What a reparenting window manager makes: a frame holding the client.
    frame_ = XCreateSimpleWindow(display_, root, 10, 10, 300, 200, 0, 0, 0);
    client_ = XCreateSimpleWindow(display_, frame_, 0, 20, 300, 180, 0, 0, 0);
    XMapWindow(display_, client_);
    XMapWindow(display_, frame_);
    XSync(display_, False);
  }
  void TearDown() override {
    if (!display_) return;
    XDestroyWindow(display_, frame_);
    XCloseDisplay(display_);
  }

  std::vector<XRectangle> input_shape(Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    return out;
  }

  Display* display_ = nullptr;
  Window frame_ = 0;
  Window client_ = 0;
};

TEST_F(X11Frame, EmptiesAndRestoresTheFramesInputShape) {
  ASSERT_EQ(input_shape(frame_).size(), 1u);  // the default: the whole frame

  ASSERT_TRUE(set_frame_input_shape(static_cast<std::uint32_t>(client_), true));
  EXPECT_TRUE(input_shape(frame_).empty());
  EXPECT_EQ(input_shape(client_).size(), 1u);  // the client's own shape is GTK's business

  ASSERT_TRUE(set_frame_input_shape(static_cast<std::uint32_t>(client_), false));
  const auto restored = input_shape(frame_);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].width, 300);
  EXPECT_EQ(restored[0].height, 200);
}

TEST_F(X11Frame, AWindowWithoutFrameNeedsNothing) {
  // The frame's parent is the root window: nothing is sent, and that is success.
  ASSERT_TRUE(set_frame_input_shape(static_cast<std::uint32_t>(frame_), true));
  EXPECT_EQ(input_shape(frame_).size(), 1u);
}

TEST_F(X11Frame, AWindowThatIsGoneFailsWithoutHarm) {
  const Window gone = XCreateSimpleWindow(display_, frame_, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  EXPECT_FALSE(set_frame_input_shape(static_cast<std::uint32_t>(gone), true));
  EXPECT_EQ(input_shape(frame_).size(), 1u);
  EXPECT_FALSE(set_frame_input_shape(static_cast<std::uint32_t>(client_), true, ":9999"));
}

}  // namespace
}  // namespace quenza::click_through


namespace quenza::click_through {
namespace {

struct VisibleShapes : window_shape::ShapeWindow {
  int visible = 0;
  bool can_shape() override { return true; }
  void set_shapes(const std::vector<window_shape::PixelRect>&) override {}
  void reset_shapes() override {}
  void set_visible_shape(const std::vector<window_shape::PixelRect>&) override { ++visible; }
};

TEST(X11InputShapeStep, OtherWindowsNeedNoFrameButGetTheirShapeBack) {
  VisibleShapes window;
  window_shape::apply_window_shape(window, std::vector<window_shape::PixelRect>{{0, 0, 10, 10}});
  EXPECT_TRUE(x11_input_shape_step(std::nullopt, true, window));           // not X11
  EXPECT_TRUE(x11_input_shape_step(std::uint64_t{1} << 40, true, window));  // id beyond 32 bits
  // An X11 window on a server that cannot be reached fails, and its shape is
  // restored all the same.
  EXPECT_FALSE(x11_input_shape_step(std::uint64_t{0x400001}, true, window, ":9999"));
  EXPECT_EQ(window.visible, 3);

  window_shape::apply_window_shape(window, std::nullopt);
  EXPECT_TRUE(x11_input_shape_step(std::nullopt, false, window));
  EXPECT_EQ(window.visible, 3);  // no shape, nothing to set again
}

TEST_F(X11Frame, TheStepCutsTheFrame) {
  VisibleShapes window;
  ASSERT_TRUE(x11_input_shape_step(client_, true, window));
  EXPECT_TRUE(input_shape(frame_).empty());
  ASSERT_TRUE(x11_input_shape_step(client_, false, window));
  EXPECT_EQ(input_shape(frame_).size(), 1u);
}

}  // namespace
}  // namespace quenza::click_through
