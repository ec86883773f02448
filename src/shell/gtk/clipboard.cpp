// The desktop clipboard (the CLIPBOARD selection) for the clipboard service.
#include <gtk/gtk.h>

#include <memory>

#include "shell_api/platform_services.h"

namespace quenza::shell::gtk {
namespace {

using TextDone = std::function<void(std::optional<std::string>)>;
using ImageDone = std::function<void(std::optional<RgbaImage>)>;

std::optional<RgbaImage> rgba_of(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::nullopt;
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!with_alpha) return std::nullopt;
  RgbaImage image;
  image.width = std::uint32_t(gdk_pixbuf_get_width(with_alpha));
  image.height = std::uint32_t(gdk_pixbuf_get_height(with_alpha));
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  const std::size_t row = std::size_t(image.width) * 4;
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::copy_n(pixels + std::size_t(y) * stride, row, image.rgba.data() + y * row);
  g_object_unref(with_alpha);
  return image;
}

class DesktopClipboard final : public Clipboard {
 public:
  void read_text(TextDone done) override {
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<TextDone> done(static_cast<TextDone*>(data));
          (*done)(text ? std::optional<std::string>(text) : std::nullopt);
        },
        new TextDone(std::move(done)));
  }
  void write_text(std::string text) override {
    gtk_clipboard_set_text(clipboard(), text.data(), gint(text.size()));
    // Keeps the text available after the app quits, where a manager exists.
    gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
  }
  void read_image(ImageDone done) override {
    gtk_clipboard_request_image(
        clipboard(),
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
          std::unique_ptr<ImageDone> done(static_cast<ImageDone*>(data));
          (*done)(rgba_of(pixbuf));
        },
        new ImageDone(std::move(done)));
  }
  bool holds_own_content() override {
    // GTK serves our selections (ours and the webview's copies alike) from a
    // window of this process. Another program's owner is either unknown to
    // GDK or known only as a foreign window (GDK wraps the new owner when it
    // reports an owner change, which the webview listens for).
    GdkWindow* owner = gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
  }

 private:
  static ::GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<DesktopClipboard>(); }

}  // namespace quenza::shell::gtk
