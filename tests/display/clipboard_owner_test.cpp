// Whose content the desktop clipboard holds, asked of the real X server: the
// shell's own writes count as its own, a copy by another program (xclip) does
// not, and taking the clipboard back makes it the shell's again. Skipped
// without a display or without xclip.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/gtk_app.h"

namespace quenza::shell::gtk {
namespace {

// Runs the main loop until `done` holds, for at most five seconds.
bool pump_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(10'000);
  }
  return true;
}

std::optional<std::string> read_text(Clipboard& clipboard) {
  bool answered = false;
  std::optional<std::string> text;
  clipboard.read_text([&](std::optional<std::string> t) {
    text = std::move(t);
    answered = true;
  });
  EXPECT_TRUE(pump_until([&] { return answered; }));
  return text;
}

// xclip holding the clipboard with `text`, in the foreground until killed.
class OtherProgramsCopy {
 public:
  explicit OtherProgramsCopy(const std::string& text) {
    const char* argv[] = {"xclip", "-quiet", "-selection", "clipboard", "-i", nullptr};
    gint input = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid_, &input, nullptr, nullptr, &error)) {
      g_clear_error(&error);
      return;
    }
    (void)!::write(input, text.data(), text.size());
    ::close(input);
  }
  ~OtherProgramsCopy() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  GPid pid_ = -1;
};

class ClipboardOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
    gchar* xclip = g_find_program_in_path("xclip");
    if (!xclip) GTEST_SKIP() << "xclip is missing: run scripts/setup.sh";
    g_free(xclip);
    clipboard_ = make_clipboard();
    // The webview follows owner changes of the clipboard; GDK then knows
    // each new owner's window as a foreign window.
    owner_changes_ = g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                                      G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer) {}), nullptr);
  }
  void TearDown() override {
    if (owner_changes_) g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), owner_changes_);
  }
  gulong owner_changes_ = 0;
  std::unique_ptr<Clipboard> clipboard_;
};

TEST_F(ClipboardOwner, TellsTheShellsOwnWritesFromAnotherProgramsCopy) {
  clipboard_->write_text("/home/u/secret.png");
  EXPECT_TRUE(pump_until([&] { return clipboard_->holds_own_content(); }));
  EXPECT_EQ(read_text(*clipboard_), "/home/u/secret.png");

  {
    OtherProgramsCopy copy("file:///home/u/copied.png");
    ASSERT_TRUE(copy.started());
    EXPECT_TRUE(pump_until([&] { return !clipboard_->holds_own_content(); }))
        << "the copy of another program still counts as the shell's own";
    EXPECT_EQ(read_text(*clipboard_), "file:///home/u/copied.png");

    // The page writing again takes the clipboard back.
    clipboard_->write_text("/home/u/other.png");
    EXPECT_TRUE(pump_until([&] { return clipboard_->holds_own_content(); }));
  }
}

}  // namespace
}  // namespace quenza::shell::gtk
