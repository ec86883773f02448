// The window-feature commands through the dispatcher, as the page calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/register_handlers.h"
#include "click_through/click_through.h"
#include "dispatch_fakes.h"
#include "export/export.h"
#include "window_shape/window_shape.h"
#include "window_test_support.h"

namespace quenza {
namespace {

using testing::Call;
using testing::RecordedAnswer;

// Blocks until the command has answered, since an answer can come from another thread, as the save
// dialog's does.
RecordedAnswer run(Call& call) {
  EXPECT_TRUE(app::dispatch_command(call.request)) << call.request.command;
  return call.sink->wait();
}

// Sets a variable, or removes it when value is null, and puts the earlier state back on leaving
// the scope. The environment belongs to the whole process, so a change left behind would reach
// later tests.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may no longer hold after the setenv or
    // unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the callers pass string literals.
  const char* name_;
  // Empty when the variable was not set, which is different from set to an empty text: the
  // destructor then removes it.
  std::optional<std::string> old_;
};

TEST(WindowCommands, PinSupportFollowsTheSession) {
  {
    ScopedEnv session("XDG_SESSION_TYPE", "x11");
    ScopedEnv display("WAYLAND_DISPLAY", nullptr);
    auto call = Call::json("get_window_pin_support", "{}");
    auto a = run(call);
    EXPECT_EQ(a.kind, RecordedAnswer::json);
    EXPECT_EQ(a.text, R"({"supported":true,"reason":null})");
  }
  // The inner scope has ended, so x11 is no longer in force. The padding and the capital show that
  // the value is trimmed and compared without regard to case.
  ScopedEnv session("XDG_SESSION_TYPE", " Wayland ");
  auto call = Call::json("get_window_pin_support", "{}");
  EXPECT_EQ(run(call).text, R"({"supported":false,"reason":"wayland"})");
}

TEST(WindowCommands, SeeThroughModeNeedsItsState) {
  auto missing = Call::json("get_window_see_through_mode", "{}");
  auto a = run(missing);
  EXPECT_EQ(a.kind, RecordedAnswer::error);
  EXPECT_NE(a.text.find("SeeThroughMode"), std::string::npos) << a.text;

  auto call = Call::json("get_window_see_through_mode", "{}");
  // The first call had no such state and got an error naming the type; this one registers it
  // before the command runs.
  call.app->state().manage(std::make_shared<window_shape::SeeThroughMode>(window_shape::SeeThroughMode::Shape));
  a = run(call);
  EXPECT_EQ(a.kind, RecordedAnswer::json);
  // The answer is JSON text, so the quotes belong to the value.
  EXPECT_EQ(a.text, "\"shape\"");
}

// Acts as both the window lookup and the window it finds, and records each change in order; an
// entry without a value stands for a reset.
struct RecordingShapes : window_shape::ShapeWindows, window_shape::ShapeWindow {
  std::vector<std::optional<std::vector<window_shape::PixelRect>>> applied;
  std::shared_ptr<window_shape::ShapeWindow> find(std::string_view label) override {
    if (label != "main") return nullptr;
    // Shares ownership with an empty pointer, so it refers to this object without owning it:
    // dropping it deletes nothing, but the test has to keep the object alive.
    return std::shared_ptr<window_shape::ShapeWindow>(std::shared_ptr<void>(), this);
  }
  bool can_shape() override { return true; }
  void set_shapes(const std::vector<window_shape::PixelRect>& rects) override { applied.push_back(rects); }
  void reset_shapes() override { applied.push_back(std::nullopt); }
  void set_visible_shape(const std::vector<window_shape::PixelRect>&) override {}
};

TEST(WindowCommands, SetWindowShapeReadsBothRectangleForms) {
  auto shapes = std::make_shared<RecordingShapes>();
  auto call = Call::json("set_window_shape",
                         R"({"rects":[[1,2,3,4],{"height":4,"width":3.5,"y":2.5,"x":-1.5},{"x":0,"y":0,"width":0,"height":9}]})");
  call.app->state().manage<window_shape::ShapeWindows>(shapes);
  auto a = run(call);
  ASSERT_EQ(a.kind, RecordedAnswer::json) << a.text;
  EXPECT_EQ(a.text, "null");
  ASSERT_EQ(shapes->applied.size(), 1u);
  // The object form takes its keys in any order and fractions become whole pixels: x -1.5 gives
  // -2, y 2.5 gives 2 and width 3.5 gives 4. The third rectangle has no width and is dropped.
  EXPECT_EQ(shapes->applied[0], (std::vector<window_shape::PixelRect>{{1, 2, 3, 4}, {-2, 2, 4, 4}}));

  // Leaving out rects and passing null mean the same: remove the shape.
  for (const char* args : {"{}", R"({"rects":null})"}) {
    auto restore = Call::json("set_window_shape", args);
    restore.app->state().manage<window_shape::ShapeWindows>(shapes);
    EXPECT_EQ(run(restore).text, "null");
    EXPECT_EQ(shapes->applied.back(), std::nullopt);
  }

  // A null side, an object in place of the list and a rectangle of three numbers must each be
  // refused with an error that names the argument and the command.
  for (const char* args : {R"({"rects":[{"x":1,"y":2,"width":null,"height":4}]})", R"({"rects":{"x":1}})",
                           R"({"rects":[[1,2,3]]})"}) {
    auto bad = Call::json("set_window_shape", args);
    bad.app->state().manage<window_shape::ShapeWindows>(shapes);
    auto r = run(bad);
    EXPECT_EQ(r.kind, RecordedAnswer::error) << args;
    EXPECT_NE(r.text.find("rects"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("set_window_shape"), std::string::npos) << r.text;
  }
  // One shape and two resets; the three bad calls never reached the window.
  EXPECT_EQ(shapes->applied.size(), 3u);
}

// A window that reports neither a cursor nor a content position, so there is no pointer movement
// to follow.
struct StillWindow : click_through::ClickThroughWindows, click_through::ClickThroughWindow {
  std::atomic<int> switches{0};
  std::shared_ptr<click_through::ClickThroughWindow> find(std::string_view label) override {
    if (label != "main") return nullptr;
    return std::shared_ptr<click_through::ClickThroughWindow>(std::shared_ptr<void>(), this);
  }
  std::optional<click_through::CursorPoint> cursor_position() override { return std::nullopt; }
  std::optional<click_through::ContentPosition> content_position() override { return std::nullopt; }
  std::optional<double> scale_factor() override { return 1.0; }
  void set_ignore_cursor_events(bool) override {}
  bool apply_x11_input_shape(bool) override {
    ++switches;
    return true;
  }
};

TEST(WindowCommands, SetClickThroughChecksItsArguments) {
  auto window = std::make_shared<StillWindow>();
  // In turn: no seq, a negative one, a fraction, a text, and a bar that lacks its other fields.
  for (const char* args : {R"({"bar":null})", R"({"bar":null,"seq":-1})", R"({"bar":null,"seq":1.5})",
                           R"({"bar":null,"seq":"1"})", R"({"bar":{"x":1},"seq":1})"}) {
    auto call = Call::json("set_click_through", args);
    call.app->state().manage<click_through::ClickThroughWindows>(window);
    auto a = run(call);
    EXPECT_EQ(a.kind, RecordedAnswer::error) << args;
  }

  // The click-through state is shared by the whole process, so the number starts one above the
  // last one seen instead of at a fixed value.
  const std::uint64_t seq = click_through::click_through_state().snapshot().last_seq + 1;
  auto on = Call::json("set_click_through",
                       R"({"bar":{"x":0,"y":0,"width":200,"height":30},"seq":)" + std::to_string(seq) + "}");
  on.app->state().manage<click_through::ClickThroughWindows>(window);
  EXPECT_EQ(run(on).text, "null");
  EXPECT_EQ(click_through::click_through_state().snapshot().last_seq, seq);

  // A bar without a size ends click-through like null.
  auto off = Call::json("set_click_through",
                        R"({"bar":{"x":0,"y":0,"width":0,"height":30},"seq":)" + std::to_string(seq + 1) + "}");
  off.app->state().manage<click_through::ClickThroughWindows>(window);
  EXPECT_EQ(run(off).text, "null");
  EXPECT_FALSE(click_through::click_through_state().snapshot().bar.has_value());
  // find() hands out pointers that do not own the window, so the poll thread has to be over before
  // the test lets go of it.
  click_through::click_through_state().wait_for_poll_thread_end();
}

// The real dialog cannot be driven here; the test gives the user's choice.
struct ChosenPath : export_file::SaveDialogService {
  std::string path;
  // The detached thread holds its own copies of the callback and the path, so it does not depend
  // on this object still existing.
  void show_save_dialog(const export_file::SaveDialogRequest&,
                        std::function<void(export_file::SaveDialogAnswer)> done) override {
    // The shell answers from the main thread, later.
    std::thread([done, p = path] { done({export_file::SaveDialogAnswer::Kind::Path, p}); }).detach();
  }
};

std::string base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter: where char is signed, a byte from 0x80 up would otherwise widen to a
    // negative number and spoil the bits of its neighbours.
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s : {18, 12, 6, 0}) out += abc[(v >> s) & 63];
  }
  const std::size_t rest = in.size() - i;
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ=="
  // and "Ma" becomes "TWE=".
  if (rest) {
    unsigned v = (unsigned char)in[i] << 16 | (rest == 2 ? (unsigned char)in[i + 1] << 8 : 0);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += rest == 2 ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TEST(WindowCommands, ExportWritesTheChosenPathOnce) {
  testing_support::ScratchDir dir;
  const std::string target = (dir.path() / "Board.pdf").string();
  auto authorizations = std::make_shared<export_file::ExportAuthorizations>();
  auto dialog = std::make_shared<ChosenPath>();
  dialog->path = target;
  // Each call carries its own app state, so the same authorizations object is registered with
  // each; otherwise a save could not see the path that the pick allowed.
  auto with_state = [&](Call& c) {
    c.app->state().manage(authorizations);
    c.app->state().manage<export_file::SaveDialogService>(dialog);
  };

  // The extension is given in capitals and must be accepted all the same.
  auto pick = Call::json("pick_export_path", R"({"defaultName":"Board.pdf","extension":"PDF"})");
  with_state(pick);
  auto picked = run(pick);
  ASSERT_EQ(picked.kind, RecordedAnswer::json) << picked.text;
  EXPECT_EQ(picked.text, "\"" + target + "\"");  // a scratch path needs no escapes

  auto save = [&] {
    auto c = Call::bytes("save_export_file", shell::Bytes{'%', 'P', 'D', 'F'});
    // The body holds the file's bytes, so the path travels in a header, in Base64, and has to
    // match the picked one.
    c.request.headers.set("x-export-path", base64(target));
    with_state(c);
    return run(c);
  };
  auto first = save();
  EXPECT_EQ(first.kind, RecordedAnswer::json) << first.text;
  std::ifstream in(target);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "%PDF");

  // The first save used up the permission, so the same path is refused until the dialog issues it
  // again.
  auto second = save();
  EXPECT_EQ(second.kind, RecordedAnswer::error);
  EXPECT_EQ(second.text,
            "\"Export path was not issued by the save dialog; re-open the export dialog\"");

  auto gif = Call::json("pick_export_path", R"({"defaultName":"b","extension":"gif"})");
  with_state(gif);
  EXPECT_EQ(run(gif).text, "\"Unsupported export extension: gif\"");
}

}  // namespace
}  // namespace quenza
