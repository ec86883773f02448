/*
 * Turns lists of rectangles into cairo regions and sets them as a window's input shape, its
 * visible shape or both. Visible changes all go through one helper, which tells GTK and then the X
 * server, so the two stay in step. Input changes go to GTK alone. Both click-through and shaping
 * write the same input shape, so the later call wins.
 */
#include "shell/gtk/widget_shapes.h"

namespace quenza::shell::gtk {
namespace {

cairo_region_t* region_of(const std::vector<window_shape::PixelRect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    // Overlapping rectangles merge, so order and duplicates do not matter.
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

// GTK keeps the shape (and applies it again after resizes); the X server is
// told at once as well.
void set_visible_shape(GtkWidget* widget, const std::vector<window_shape::PixelRect>* rects) {
  if (!rects) {
    gtk_widget_shape_combine_region(widget, nullptr);
  } else {
    cairo_region_t* region = region_of(*rects);
    gtk_widget_shape_combine_region(widget, region);
    cairo_region_destroy(region);
  }
  set_x11_visible_shape(gtk_widget_get_window(widget), rects);
}

}  // namespace

void set_widget_shapes(GtkWidget* widget, const std::vector<window_shape::PixelRect>& rects) {
  cairo_region_t* region = region_of(rects);
  gtk_widget_input_shape_combine_region(widget, region);
  cairo_region_destroy(region);
  set_visible_shape(widget, &rects);
}

void reset_widget_shapes(GtkWidget* widget) {
  gtk_widget_input_shape_combine_region(widget, nullptr);
  set_visible_shape(widget, nullptr);
}

void set_widget_visible_shape(GtkWidget* widget, const std::vector<window_shape::PixelRect>& rects) {
  set_visible_shape(widget, &rects);
}

void set_widget_ignores_cursor(GtkWidget* widget, bool ignore) {
  if (!ignore) {
    gtk_widget_input_shape_combine_region(widget, nullptr);
    return;
  }
  // An empty region lets every click through, whereas a null one removes the shape and gives the
  // whole window its input back.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, empty);
  cairo_region_destroy(empty);
}

}  // namespace quenza::shell::gtk
