/*
 * Checks how the main window's place is remembered between runs: the rule that picks a placement,
 * the JSON file, and the tracker that follows the window. Events carry just their kind, so the
 * tracker reads position, size and state from the window itself. A close request writes the
 * snapshot to window-state.json and freezes the tracker, so later events cannot spoil it. At the
 * next start the file is read, compute_placement chooses between restoring and maximizing, and the
 * result is applied to the window and recorded in the tracker. FakeWindow and FakeApp stand in for
 * the shell, with a scratch folder for the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "window_state/window_state.h"
#include "window_test_support.h"

namespace quenza::window_state {
namespace {

using testing_support::FakeApp;
using testing_support::ScratchDir;

constexpr Rect kFullHd{0, 0, 1920, 1080};

// ---- the placement rule

struct PlacementCase {
  // Printed when the case fails.
  const char* name;
  std::optional<SavedWindow> saved;
  // The order matters: with no primary monitor, the first one listed is used.
  std::vector<Rect> monitors;
  std::optional<Rect> primary;
  WindowPlacement expected;
};

// Saved bounds are restored when they are at least 400 by 300 and at least 100 by 50 of them shows
// on a monitor. Otherwise the window is maximized on the primary monitor. Bounds that were big
// enough but out of sight still give the un-maximized size, centred there; bounds that were too
// small are forgotten.
TEST(ComputePlacement, DecidesByVisibilityAndSize) {
  const Rect right{1920, 0, 1920, 1080};
  // Overlap: a window at x 1820 shows 1920 - 1820 = 100 pixels, at 1821 just 99. Centring: 800 by
  // 600 on full HD starts at (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240, and on the right
  // monitor x is 1920 + 460 = 2380. The 90 % cap divides before it multiplies: 1366 / 10 * 9 =
  // 1224, where 1366 * 9 / 10 would give 1229. In the last case the centre lies beyond the range
  // of a signed 32-bit number, so x and y stop at 2147483647.
  const std::vector<PlacementCase> cases = {
      {"first start", std::nullopt, {kFullHd}, kFullHd, Maximize{kFullHd, std::nullopt}},
      {"visible bounds restored", SavedWindow{Rect{100, 50, 1200, 800}, false}, {kFullHd}, kFullHd,
       Restore{Rect{100, 50, 1200, 800}, false}},
      {"maximized restored then maximized", SavedWindow{Rect{100, 50, 1200, 800}, true},
       {kFullHd}, kFullHd, Restore{Rect{100, 50, 1200, 800}, true}},
      {"too narrow", SavedWindow{Rect{100, 50, 399, 600}, false}, {kFullHd}, kFullHd,
       Maximize{kFullHd, std::nullopt}},
      {"too low", SavedWindow{Rect{100, 50, 800, 299}, false}, {kFullHd}, kFullHd,
       Maximize{kFullHd, std::nullopt}},
      {"smallest usable", SavedWindow{Rect{100, 50, 400, 300}, false}, {kFullHd}, kFullHd,
       Restore{Rect{100, 50, 400, 300}, false}},
      {"overlap exactly 100 by 50", SavedWindow{Rect{1820, 1030, 800, 600}, false}, {kFullHd},
       kFullHd, Restore{Rect{1820, 1030, 800, 600}, false}},
      {"overlap 99 wide", SavedWindow{Rect{1821, 1030, 800, 600}, false}, {kFullHd}, kFullHd,
       Maximize{kFullHd, Rect{560, 240, 800, 600}}},
      {"overlap 49 high", SavedWindow{Rect{1820, 1031, 800, 600}, false}, {kFullHd}, kFullHd,
       Maximize{kFullHd, Rect{560, 240, 800, 600}}},
      {"off-screen large bounds capped at 90 %", SavedWindow{Rect{5000, 5000, 2400, 1400}, false},
       {kFullHd}, kFullHd, Maximize{kFullHd, Rect{96, 54, 1728, 972}}},
      {"monitor gone: primary decides", SavedWindow{Rect{2000, 100, 1000, 700}, true}, {kFullHd},
       kFullHd, Maximize{kFullHd, Rect{460, 190, 1000, 700}}},
      {"second monitor restores", SavedWindow{Rect{2000, 100, 1000, 700}, false}, {kFullHd, right},
       kFullHd, Restore{Rect{2000, 100, 1000, 700}, false}},
      {"no primary: first listed monitor", SavedWindow{Rect{-9000, 0, 1000, 700}, false},
       {right, kFullHd}, std::nullopt, Maximize{right, Rect{2380, 190, 1000, 700}}},
      {"no monitors, nothing saved", std::nullopt, {}, std::nullopt,
       Maximize{std::nullopt, std::nullopt}},
      {"no monitors, usable bounds", SavedWindow{Rect{0, 0, 1000, 700}, false}, {}, std::nullopt,
       Maximize{std::nullopt, std::nullopt}},
      {"saved without bounds", SavedWindow{std::nullopt, true}, {kFullHd}, kFullHd,
       Maximize{kFullHd, std::nullopt}},
      {"1366 monitor allows 1224", SavedWindow{Rect{-5000, 0, 1366, 768}, false},
       {Rect{0, 0, 1366, 768}}, Rect{0, 0, 1366, 768},
       Maximize{Rect{0, 0, 1366, 768}, Rect{71, 42, 1224, 684}}},
      {"far monitor saturates instead of overflowing", SavedWindow{Rect{0, 0, 1000, 700}, false},
       {}, Rect{2147483000, 2147483000, 4000000000u, 4000000000u},
       Maximize{Rect{2147483000, 2147483000, 4000000000u, 4000000000u},
                Rect{2147483647, 2147483647, 1000, 700}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_placement(c.saved, c.monitors, c.primary), c.expected)
        << c.name << ": got " << debug_form(compute_placement(c.saved, c.monitors, c.primary));
  }
}

TEST(PlacementLog, UsesTheDebugForms) {
  const std::vector<Rect> monitors{kFullHd};
  const auto placement = compute_placement(std::nullopt, monitors, kFullHd);
  EXPECT_EQ(placement_log_message(placement, std::nullopt, monitors, kFullHd),
            "Main window placement: Maximize { on: Some(Rect { x: 0, y: 0, width: 1920, height: "
            "1080 }), normal: None } (saved None, monitors [Rect { x: 0, y: 0, width: 1920, "
            "height: 1080 }], primary Some(Rect { x: 0, y: 0, width: 1920, height: 1080 }))");
  // The type passed decides the form: an optional is wrapped in Some(...), while a WindowPlacement
  // prints the name of the alternative it holds.
  EXPECT_EQ(debug_form(std::optional<SavedWindow>(SavedWindow{Rect{-1, 2, 3, 4}, true})),
            "Some(SavedWindow { bounds: Some(Rect { x: -1, y: 2, width: 3, height: 4 }), "
            "maximized: true })");
  EXPECT_EQ(debug_form(WindowPlacement(Restore{Rect{1, 2, 3, 4}, false})),
            "Restore { bounds: Rect { x: 1, y: 2, width: 3, height: 4 }, then_maximize: false }");
  EXPECT_EQ(debug_form(std::span<const Rect>()), "[]");
}

// ---- window-state.json

TEST(SavedWindowJson, WritesThePrettyForm) {
  // Two spaces of indent and no line break at the end. Absent bounds are written as null, not left
  // out.
  EXPECT_EQ(saved_window_to_json(SavedWindow{Rect{100, 50, 1200, 800}, false}),
            "{\n  \"bounds\": {\n    \"x\": 100,\n    \"y\": 50,\n    \"width\": 1200,\n"
            "    \"height\": 800\n  },\n  \"maximized\": false\n}");
  EXPECT_EQ(saved_window_to_json(SavedWindow{}), "{\n  \"bounds\": null,\n  \"maximized\": false\n}");
}

TEST(SavedWindowJson, ReadsBackWhatItWrites) {
  // The limits of the number types. The lowest int is written as a subtraction because 2147483648
  // does not fit an int. A height of 0 survives the trip: the parser does not judge whether bounds
  // are usable, the placement rule does.
  for (const SavedWindow& s : {SavedWindow{}, SavedWindow{Rect{-2147483647 - 1, 2147483647,
                                                             4294967295u, 0}, true}}) {
    auto back = parse_saved_window(saved_window_to_json(s));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, s);
  }
}

TEST(SavedWindowJson, AcceptsTheOtherForms) {
  struct Case {
    const char* text;
    SavedWindow expected;
  };
  // Missing bounds equal null bounds, unknown keys are skipped with whatever they hold, and key
  // order is free. An array is read by position: bounds then maximized, and x, y, width, height
  // inside.
  const Case cases[] = {
      {R"({"maximized":true})", SavedWindow{std::nullopt, true}},
      {R"( {"extra":[1,{"a":2}],"bounds":null,"maximized":false} )", SavedWindow{}},
      {R"([[1,2,3,4],true])", SavedWindow{Rect{1, 2, 3, 4}, true}},
      {R"({"bounds":{"height":4,"width":3,"y":2,"x":1,"z":9},"maximized":false})",
       SavedWindow{Rect{1, 2, 3, 4}, false}},
  };
  for (const auto& c : cases) {
    auto r = parse_saved_window(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(SavedWindowJson, RefusesMalformedFiles) {
  struct Case {
    const char* text;
    // Text the error must contain; an empty string is found in any message, so it asks for the
    // failure alone.
    const char* mentions;
  };
  // "maximized" is required, and so are all four numbers once bounds is an object. Numbers must be
  // whole and fit their type: x 2147483648 and width 4294967296 are each one too large. Arrays
  // need their exact length, and text after the value is refused.
  const Case cases[] = {
      {"{}", "maximized"},
      {R"({"maximized":true,"maximized":false})", "duplicate"},
      {R"({"maximized":true} x)", ""},
      {R"({"maximized":"yes"})", ""},
      {R"({"bounds":{"x":1,"y":2,"width":3},"maximized":true})", "height"},
      {R"({"bounds":{"x":1,"x":1,"y":2,"width":3,"height":4},"maximized":true})", "duplicate"},
      {R"({"bounds":{"x":1,"y":2,"width":-3,"height":4},"maximized":true})", ""},
      {R"({"bounds":{"x":1.5,"y":2,"width":3,"height":4},"maximized":true})", ""},
      {R"({"bounds":{"x":2147483648,"y":2,"width":3,"height":4},"maximized":true})", ""},
      {R"({"bounds":{"x":1,"y":2,"width":4294967296,"height":4},"maximized":true})", ""},
      {R"({"bounds":{"x":1,"y":2,"width":"3","height":4},"maximized":true})", ""},
      {R"({"bounds":{"x":1,"y":null,"width":3,"height":4},"maximized":true})", ""},
      {R"({"bounds":[1,2,3],"maximized":true})", ""},
      {R"([null])", ""},
      {R"([null,true,1])", ""},
      {R"(true)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_saved_window(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.message().find(c.mentions), std::string::npos) << c.text << ": " << r.message();
  }
}

// ---- the window and the tracker

class FakeWindow : public PlacementWindow {
 public:
  PhysicalPosition position{10, 20};
  PhysicalSize size{1200, 800};
  bool maximized = false;
  bool minimized = false;
  bool shown = false;
  // Makes the position, size, maximized and minimized queries fail; the monitor queries and the
  // setters still work.
  bool fail_queries = false;
  bool fail_maximize = false;
  std::vector<Rect> monitor_list{kFullHd};
  std::optional<Rect> primary = kFullHd;
  // The changing calls in order, with their arguments; queries are not logged.
  std::vector<std::string> calls;

  Result<PhysicalPosition> outer_position() override {
    if (fail_queries) return fail("gone");
    return position;
  }
  Result<PhysicalSize> inner_size() override {
    if (fail_queries) return fail("gone");
    return size;
  }
  Result<bool> is_maximized() override {
    if (fail_queries) return fail("gone");
    return maximized;
  }
  Result<bool> is_minimized() override {
    if (fail_queries) return fail("gone");
    return minimized;
  }
  Result<void> set_outer_position(PhysicalPosition p) override {
    calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    // Setters change the state as well as log, so a later query sees the new value.
    position = p;
    return ok();
  }
  Result<void> set_inner_size(PhysicalSize s) override {
    calls.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    size = s;
    return ok();
  }
  Result<void> maximize() override {
    calls.push_back("maximize");
    // Fails after logging, and maximized keeps its old value.
    if (fail_maximize) return fail("no window manager");
    maximized = true;
    return ok();
  }
  Result<void> unminimize() override {
    calls.push_back("unminimize");
    minimized = false;
    return ok();
  }
  Result<void> show() override {
    calls.push_back("show");
    shown = true;
    return ok();
  }
  Result<std::vector<Rect>> monitors() override { return monitor_list; }
  Result<std::optional<Rect>> primary_monitor() override { return primary; }
  Result<double> scale_factor() override { return 1.0; }
};

struct TrackerFixture : ::testing::Test {
  // Declared before app, which takes its path, and so destroyed after it.
  ScratchDir dir;
  FakeApp app{dir.path()};
  FakeWindow window;
  // Shared with the app's state, so a test can look at what the events recorded.
  std::shared_ptr<WindowTracker> tracker = std::make_shared<WindowTracker>();

  void SetUp() override { app.state().manage(tracker); }
  void event(WindowChange change, std::string_view label = "main") {
    // Hands over the window directly; no PlacementWindows finder is registered here.
    follow_window_change(app, label, change, &window);
  }
  std::string file_text() {
    // A missing file reads as an empty string.
    std::ifstream in(dir.path() / "window-state.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TrackerFixture, FollowsResizesAndSizeKeepingMoves) {
  // The expected bounds are the fake's starting position and size.
  event(WindowChange::Resized);
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{Rect{10, 20, 1200, 800}, false}));

  window.position = {30, 40};
  event(WindowChange::Moved);
  EXPECT_EQ(tracker->snapshot().bounds, (Rect{30, 40, 1200, 800}));

  // A move that comes with a new size is the resize's business.
  window.position = {50, 60};
  window.size = {900, 700};
  event(WindowChange::Moved);
  EXPECT_EQ(tracker->snapshot().bounds, (Rect{30, 40, 1200, 800}));

  // Maximized: the un-maximized bounds stay, moves are ignored.
  window.maximized = true;
  window.position = {0, 0};
  window.size = {1920, 1080};
  // If this recorded the bounds, the full-screen 1920 by 1080 would replace the size to return to.
  event(WindowChange::Resized);
  event(WindowChange::Moved);
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{Rect{30, 40, 1200, 800}, true}));

  // Un-maximizing records the restored bounds and clears the flag.
  window.maximized = false;
  window.position = {30, 40};
  window.size = {1200, 800};
  event(WindowChange::Resized);
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{Rect{30, 40, 1200, 800}, false}));
}

TEST_F(TrackerFixture, IgnoresMinimizedOtherWindowsAndFailedQueries) {
  event(WindowChange::Resized);
  const SavedWindow before = tracker->snapshot();

  window.minimized = true;
  window.size = {10, 10};
  event(WindowChange::Resized);
  // Leaves the label as the one reason to ignore the next event. The size is still 10 by 10, so a
  // wrong recording would show.
  window.minimized = false;
  event(WindowChange::Resized, "settings");
  window.fail_queries = true;
  event(WindowChange::Resized);
  event(WindowChange::Moved);
  EXPECT_EQ(tracker->snapshot(), before);
}

TEST_F(TrackerFixture, MoveBeforeAnyBoundsIsIgnored) {
  // A move is taken when the size matches the recorded one; with nothing recorded, the snapshot
  // stays as it began.
  event(WindowChange::Moved);
  EXPECT_EQ(tracker->snapshot(), SavedWindow{});
}

TEST_F(TrackerFixture, CloseSavesMaximizedWithTheLastBoundsAndFreezes) {
  event(WindowChange::Resized);
  window.maximized = true;
  // No resize event told the tracker about the maximizing, so the close has to read the flag
  // itself.
  event(WindowChange::CloseRequested);
  EXPECT_EQ(file_text(), saved_window_to_json(SavedWindow{Rect{10, 20, 1200, 800}, true}));
  EXPECT_TRUE(tracker->frozen());

  // The teardown's events after the close change nothing.
  window.maximized = false;
  window.size = {300, 200};
  event(WindowChange::Resized);
  // Goes through the tracker too, and must not get past the freeze.
  set_window_bounds(window, tracker.get(), Rect{1, 1, 500, 500});
  save_window_state(app);
  EXPECT_EQ(file_text(), saved_window_to_json(SavedWindow{Rect{10, 20, 1200, 800}, true}));
}

TEST_F(TrackerFixture, CloseWhileMinimizedKeepsTheFlag) {
  window.maximized = true;
  event(WindowChange::Resized);  // records maximized only
  window.minimized = true;
  window.maximized = false;  // minimized windows report no maximized state
  // The flag has to come from the tracker: the window now answers false, and saving that would
  // lose the maximized state. The bounds stay empty, as no resize was seen while un-maximized.
  event(WindowChange::CloseRequested);
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{std::nullopt, true}));
}

TEST_F(TrackerFixture, FailedMaximizeIsStillRecorded) {
  window.fail_maximize = true;
  // The window stays un-maximized here; the tracker holds what was asked for.
  maximize_main_window(window, tracker.get());
  EXPECT_TRUE(tracker->snapshot().maximized);
}

TEST(SaveWindowState, WithoutTrackerOrDataFolderWritesNothing) {
  ScratchDir dir;
  FakeApp no_tracker(dir.path());
  save_window_state(no_tracker);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "window-state.json"));

  FakeApp no_folder{std::filesystem::path()};
  // With a tracker in place, the save gets as far as asking for the folder, and the empty path
  // makes that fail.
  no_folder.state().manage(std::make_shared<WindowTracker>());
  save_window_state(no_folder);  // logs, does not crash
}

TEST(SaveWindowState, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  // A folder in the file's place cannot be replaced by a rename.
  std::filesystem::create_directories(dir.path() / "window-state.json" / "keep");
  auto r = write_saved_window(dir.path() / "window-state.json", SavedWindow{});
  ASSERT_FALSE(r.ok());
  // rfind from position 0 tests for a prefix; what follows it is the cause and is not pinned.
  EXPECT_EQ(r.message().rfind("Failed to write window-state.json: ", 0), 0u) << r.message();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "window-state.json" / "keep"));
  // No half-written helper file may remain beside the target.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "window-state.json") << "left behind: " << e.path();
}

// ---- placing at start

TEST_F(TrackerFixture, FirstStartFitsTheCurrentSizeThenMaximizes) {
  place_main_window(app, window);
  // Nothing is saved, so the current 1200 by 800 is centred: (1920 - 1200) / 2 = 360 and (1080 -
  // 800) / 2 = 140. The move comes both before and after the size, and maximizing last, so these
  // bounds are there to return to.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"move 360,140", "size 1200x800",
                                                    "move 360,140", "maximize"}));
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{Rect{360, 140, 1200, 800}, true}));
}

TEST_F(TrackerFixture, UnparsableFileOpensMaximized) {
  // The object lacks "maximized", so it does not parse and counts as nothing saved. The temporary
  // stream closes at the end of the statement, so the text is on disk before it is read.
  std::ofstream(dir.path() / "window-state.json") << "{}";
  window.primary.reset();
  window.monitor_list.clear();
  // With no monitor there is nothing to fit into, so no move or size is sent.
  place_main_window(app, window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"maximize"}));
}

// The shell's side: it registers a finder for its windows and calls the
// start-up entry points with events only.
struct OneWindow : PlacementWindows {
  // Kept as the fake type, so a test can set its state and read its calls.
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<PlacementWindow> find(std::string_view label) override {
    return label == "main" ? window : nullptr;
  }
};

TEST(ReadSavedWindow, UnreadableFilesCountAsNothingSaved) {
  ScratchDir dir;
  const auto file = dir.path() / "window-state.json";
  EXPECT_EQ(read_saved_window(file), std::nullopt);  // missing
  EXPECT_EQ(read_saved_window(std::nullopt), std::nullopt);
  std::ofstream(file) << "{\"maximized\":true,\"x\":\"\xff\"}";  // not UTF-8
  EXPECT_EQ(read_saved_window(file), std::nullopt);
  // Opening the stream empties the file, so this replaces the bad text. The same path now reads
  // well.
  std::ofstream(file) << R"({"bounds":[1,2,400,300],"maximized":true})";
  EXPECT_EQ(read_saved_window(file), (SavedWindow{Rect{1, 2, 400, 300}, true}));
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(read_saved_window(file), std::nullopt);
}

TEST(WindowStateRestart, ReopensWhereItWasLeft) {
  ScratchDir dir;
  {
    // The first run has its own scope: its app, window and tracker are gone before the second
    // starts, and the file alone carries the bounds over.
    FakeApp app(dir.path());
    auto windows = std::make_shared<OneWindow>();
    app.state().manage<PlacementWindows>(windows);
    app.state().manage(std::make_shared<WindowTracker>());
    FakeWindow& window = *windows->window;
    restore_main_window_placement(app);  // first start: maximized
    EXPECT_TRUE(window.maximized);
    // Plays the user un-maximizing and moving the window; the tracker learns of it from the resize
    // below.
    window.maximized = false;
    window.position = {250, 120};
    window.size = {1000, 640};
    track_main_window(app, "main", shell::WindowEvent{shell::WindowEventKind::Resized});
    track_main_window(app, "main", shell::WindowEvent{shell::WindowEventKind::CloseRequested});
    // A late move to 0, 0 after the close must reach neither the tracker nor the file.
    window.position = {0, 0};
    track_main_window(app, "main", shell::WindowEvent{shell::WindowEventKind::Moved});
    save_window_state(app);  // the final exit
  }
  FakeApp app(dir.path());
  auto windows = std::make_shared<OneWindow>();
  app.state().manage<PlacementWindows>(windows);
  auto tracker = std::make_shared<WindowTracker>();
  app.state().manage(tracker);
  restore_main_window_placement(app);
  // The saved bounds lie wholly on the monitor, so they are restored with no maximize call.
  EXPECT_EQ(windows->window->calls,
            (std::vector<std::string>{"move 250,120", "size 1000x640", "move 250,120"}));
  EXPECT_FALSE(windows->window->maximized);
  EXPECT_EQ(tracker->snapshot(), (SavedWindow{Rect{250, 120, 1000, 640}, false}));
}

}  // namespace
}  // namespace quenza::window_state
