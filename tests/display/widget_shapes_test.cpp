// The shapes that see-through and click-through give the main window, read
// back from the X server: a real GTK window on the session's display (the
// test script's Xvfb), put inside a frame window made here the way a
// reparenting window manager would. Skipped without a display.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "click_through/click_through.h"
#include "click_through/click_through_state.h"
#include "click_through/x11_input_shape.h"
#include "shell/gtk/widget_shapes.h"
#include "window_shape/window_shape.h"

// Last: the X11 headers define macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace quenza::shell::gtk {
namespace {

using window_shape::PixelRect;

// Pixel position relative to the window whose shape is being checked.
struct Point {
  int x;
  int y;
};

// The window shape seam on one GTK widget, as the shell's shape window does
// for the main window.
class WidgetShapeWindow final : public window_shape::ShapeWindow {
 public:
  explicit WidgetShapeWindow(GtkWidget* widget) : widget_(widget) {}
  // A widget has no GDK window until it is realized, and without one there is nothing to shape.
  bool can_shape() override { return gtk_widget_get_window(widget_) != nullptr; }
  void set_shapes(const std::vector<PixelRect>& rects) override { set_widget_shapes(widget_, rects); }
  void reset_shapes() override { reset_widget_shapes(widget_); }
  void set_visible_shape(const std::vector<PixelRect>& rects) override { set_widget_visible_shape(widget_, rects); }

 private:
  GtkWidget* widget_;
};

// Click-through's seam on the same widget; the main thread is this thread.
class WidgetClickThroughWindow final : public click_through::ClickThroughWindow {
 public:
  explicit WidgetClickThroughWindow(GtkWidget* widget) : widget_(widget), shapes_(widget) {}
  // No cursor or content position is offered: these tests only switch click-through on and off and
  // read the result from the server.
  std::optional<click_through::CursorPoint> cursor_position() override { return std::nullopt; }
  std::optional<click_through::ContentPosition> content_position() override { return std::nullopt; }
  std::optional<double> scale_factor() override { return 1.0; }
  void set_ignore_cursor_events(bool ignore) override { set_widget_ignores_cursor(widget_, ignore); }
  // The step gets the shape seam along with the window id because it sets the visible shape again
  // as well as changing the input.
  bool apply_x11_input_shape(bool switch_on) override {
    return click_through::x11_input_shape_step(x11_window_id(gtk_widget_get_window(widget_)), switch_on, shapes_);
  }

 private:
  GtkWidget* widget_;
  WidgetShapeWindow shapes_;
};

// Runs posted work inside post itself, so its effects are already requested when the call returns
// and the test can read the shapes straight away.
class ThisThread final : public click_through::MainThread {
 public:
  bool on_main_thread() const override { return true; }
  bool post(std::function<void()> work) override {
    work();
    return true;
  }
};

// Holds a 400x300 client window inside a 400x324 frame, with the client 24 pixels down. A skip in
// SetUp still leads to TearDown, so the members start out null or zero and are tested there.
class ShapedGtkWindow : public ::testing::Test {
 protected:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
    GdkDisplay* gdk_display = gdk_display_get_default();
    // The Xlib calls below need an X11 display; GTK may have opened another kind.
    if (!GDK_IS_X11_DISPLAY(gdk_display)) GTEST_SKIP() << "not an X11 display";
    display_ = gdk_x11_display_get_xdisplay(gdk_display);
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display_, &event_base, &error_base)) GTEST_SKIP() << "no SHAPE extension";

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_widget_show_all(window_);
    sync();
    client_ = gdk_x11_window_get_xid(gtk_widget_get_window(window_));

    // A frame around the client, as a reparenting window manager makes one.
    frame_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, kWidth, kHeight + 24, 0, 0, 0);
    XReparentWindow(display_, client_, frame_, 0, 24);
    XMapWindow(display_, frame_);
    sync();
  }

  void TearDown() override {
    // The client goes first: destroying the frame would also destroy the windows inside it, behind
    // GTK's back.
    if (window_) gtk_widget_destroy(window_);
    if (frame_) XDestroyWindow(display_, frame_);
    if (display_) sync();
  }

  // The first XSync makes the server handle what was sent and brings its events in. Handling those
  // events can make GTK send more requests, so the second XSync waits for these too.
  void sync() {
    gdk_display_flush(gdk_display_get_default());
    XSync(display_, False);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    XSync(display_, False);
  }

  // The server reports an unshaped window as one rectangle of its full size, while an empty shape
  // gives a count of zero and so an empty vector. The returned array belongs to the caller and
  // must be freed.
  std::vector<XRectangle> shape(Window w, int kind) {
    sync();
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, kind, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    return out;
  }

  // The right and bottom edges are exclusive: a rectangle at x 10 with width 100 covers 10 to 109.
  static bool covers(const std::vector<XRectangle>& rects, Point p) {
    for (const auto& r : rects)
      if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return true;
    return false;
  }

  // Fits the client only; the frame is 24 pixels taller and would fail.
  static bool whole(const std::vector<XRectangle>& rects) {
    return rects.size() == 1 && rects[0].x == 0 && rects[0].y == 0 && rects[0].width == kWidth &&
           rects[0].height == kHeight;
  }

  Display* display_ = nullptr;
  GtkWidget* window_ = nullptr;
  Window client_ = 0;
  Window frame_ = 0;
};

TEST_F(ShapedGtkWindow, AWindowShapeCutsInputAndDrawingToTheRectanglesAndNullRestoresThem) {
  window_shape::WindowShapeStore store;
  window_shape::ShapeRefreshFlag refresh;
  WidgetShapeWindow window(window_);
  ASSERT_TRUE(whole(shape(client_, ShapeInput)));

  window_shape::apply_window_shape(window, std::vector<PixelRect>{{10, 10, 100, 50}, {200, 120, 30, 40}}, store,
                                   refresh);
  // The points sit on the edges: 10 + 100 = 110 is the first column outside the first rectangle,
  // and 229,159 is the last pixel of the second (200 + 30 - 1, 120 + 40 - 1). 150,100 lies in the
  // gap between them.
  const struct {
    Point at;
    bool inside;
  } cases[] = {
      {{10, 10}, true},   {{109, 59}, true},  {{110, 10}, false}, {{10, 60}, false},
      {{200, 120}, true}, {{229, 159}, true}, {{150, 100}, false}, {{0, 0}, false},
  };
  for (int kind : {ShapeInput, ShapeBounding}) {
    const auto rects = shape(client_, kind);
    for (const auto& c : cases)
      EXPECT_EQ(covers(rects, c.at), c.inside) << (kind == ShapeInput ? "input" : "visible") << " shape at "
                                              << c.at.x << "," << c.at.y;
  }

  // GTK sets the shape again when the window changes size; it stays the same.
  gtk_window_resize(GTK_WINDOW(window_), kWidth, kHeight + 10);
  // Syncing between the two resizes lets GTK handle the first one; back to back they could cancel
  // out and test nothing.
  sync();
  gtk_window_resize(GTK_WINDOW(window_), kWidth, kHeight);
  sync();
  EXPECT_FALSE(covers(shape(client_, ShapeBounding), {150, 100}));
  EXPECT_TRUE(covers(shape(client_, ShapeBounding), {10, 10}));

  // An empty list is still a shape, one with no area; only nullopt, further down, removes the
  // shape.
  window_shape::apply_window_shape(window, std::vector<PixelRect>{}, store, refresh);
  EXPECT_TRUE(shape(client_, ShapeInput).empty());  // nothing drawn, nothing clickable
  EXPECT_TRUE(shape(client_, ShapeBounding).empty());

  window_shape::apply_window_shape(window, std::nullopt, store, refresh);
  EXPECT_TRUE(whole(shape(client_, ShapeInput)));
  EXPECT_TRUE(whole(shape(client_, ShapeBounding)));
}

TEST_F(ShapedGtkWindow, ClickThroughEmptiesTheInputOfWindowAndFrameAndKeepsTheVisibleShape) {
  auto window = std::make_shared<WidgetClickThroughWindow>(window_);
  WidgetShapeWindow shapes(window_);
  ThisThread main;
  // The X11 step sets the visible shape again from the process-wide store.
  window_shape::apply_window_shape(shapes, std::vector<PixelRect>{{0, 0, 120, 80}});
  // The first point is inside the 120x80 shape, the second outside it.
  const Point on_element{50, 40}, beside{300, 200};

  ASSERT_TRUE(click_through::apply_click_through(window, main, true));
  EXPECT_TRUE(shape(client_, ShapeInput).empty());
  // The frame must be emptied too, since a click that passes through the client would otherwise
  // land on its parent.
  EXPECT_TRUE(shape(frame_, ShapeInput).empty());
  const auto visible = shape(client_, ShapeBounding);
  EXPECT_TRUE(covers(visible, on_element));
  EXPECT_FALSE(covers(visible, beside));

  ASSERT_TRUE(click_through::apply_click_through(window, main, false));
  // Input returns to the full 400x300, not to the 120x80 of the visible shape.
  EXPECT_TRUE(whole(shape(client_, ShapeInput)));
  const auto frame_input = shape(frame_, ShapeInput);
  ASSERT_EQ(frame_input.size(), 1u);
  EXPECT_EQ(frame_input[0].width, kWidth);
  EXPECT_EQ(frame_input[0].height, kHeight + 24);
  EXPECT_FALSE(covers(shape(client_, ShapeBounding), beside));  // still see-through

  // Clears the shape from the process-wide store too, so that it does not carry over into another
  // test.
  window_shape::apply_window_shape(shapes, std::nullopt);
}

}  // namespace
}  // namespace quenza::shell::gtk
