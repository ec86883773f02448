/*
 * Sends image commands through the app's dispatcher and checks both the answers and the files they
 * leave behind. A Call holds the request and a sink; run() attaches an ImagesApp, dispatches and
 * waits for the recorded answer, which is JSON, raw bytes or an error. Files land under the test's
 * temporary folder, which the app reports as its data folder. The later tests cover the clipboard
 * as the permission to read a file outside that folder.
 */
#include <gtest/gtest.h>

#include "app/register_handlers.h"
#include "dispatch_fakes.h"
#include "images/images.h"
#include "images_fixtures.h"
#include "lib/dispatch.h"
#include "shell_api/platform_services.h"
#include "data_roots/user_context.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using quenza::testing::Call;
using quenza::testing::RecordedAnswer;

// Points the data folder at the test's own directory and records events. The lock lets emit be
// called from another thread than the test's.
class ImagesApp : public quenza::testing::FakeApp {
 public:
  explicit ImagesApp(fs::path dir) : dir_(std::move(dir)) {}
  Result<fs::path> app_data_dir() override { return dir_; }
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(events_mutex);
    events.emplace_back(std::string(name), std::move(payload));
  }
  std::mutex events_mutex;
  std::vector<std::pair<std::string, std::string>> events;

 private:
  fs::path dir_;
};

// Blocks until the sink has an answer, so files and events can be checked as soon as it returns.
RecordedAnswer run(Call& call, const std::shared_ptr<ImagesApp>& app) {
  call.request.app = app;
  EXPECT_TRUE(app::dispatch_command(call.request));
  return call.sink->wait();
}

TEST(ImageCommands, RawSaveThenLoadListAndDeleteInTheCurrentRoot) {
  testing::TempDir dir;
  // With no user set, the data root is the "local" folder seen in the paths below. The setting
  // lives outside the app object, so a test that depends on it sets it first.
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  auto app = std::make_shared<ImagesApp>(dir.path());

  auto save = Call::bytes("save_image", testing::png_of(40, 30));
  save.request.headers.set("x-image-id", "pic1");
  save.request.headers.set("x-image-format", "original");
  auto saved = run(save, app);
  ASSERT_EQ(saved.kind, RecordedAnswer::json) << saved.text;
  EXPECT_EQ(saved.text, R"({"id":"pic1","path":"pic1.png","width":40,"height":30,"thumbnail_path":"pic1_thumb.webp"})");
  EXPECT_TRUE(fs::exists(dir.path() / "local" / "images" / "pic1.png"));

  auto missing_id = Call::bytes("save_image", testing::png_of(4, 4));
  auto refused = run(missing_id, app);
  EXPECT_EQ(refused.kind, RecordedAnswer::error);
  // The error is itself JSON text, so the quotes belong to the answer.
  EXPECT_EQ(refused.text, "\"Missing or empty x-image-id header\"");

  auto load = Call::json("load_image", R"({"imagePath":"pic1.png"})");
  auto loaded = run(load, app);
  ASSERT_EQ(loaded.kind, RecordedAnswer::raw) << loaded.text;
  EXPECT_EQ(loaded.bytes, testing::read_file(dir.path() / "local" / "images" / "pic1.png"));

  auto list = Call::json("list_images", "{}");
  auto listed = run(list, app);
  ASSERT_EQ(listed.kind, RecordedAnswer::json);
  auto names = boost::json::parse(listed.text).as_array();
  // One save leaves two files, the picture and the thumbnail named in its answer.
  EXPECT_EQ(names.size(), 2u);

  auto del = Call::json("delete_image", R"({"imagePath":"pic1.png"})");
  EXPECT_EQ(run(del, app).text, "null");
  EXPECT_FALSE(fs::exists(dir.path() / "local" / "images" / "pic1.png"));

  auto bad = Call::json("delete_image", R"({"imagePath":"../boards.json"})");
  auto bad_answer = run(bad, app);
  EXPECT_EQ(bad_answer.kind, RecordedAnswer::error);
  EXPECT_EQ(bad_answer.text, "\"Invalid image path: path separators not allowed\"");
}

// The JSON form carries id and data in the arguments instead of the headers and raw body. The SVG
// answer has no thumbnail_path, unlike the PNG one above.
TEST(ImageCommands, JsonSaveAndExternalReadThroughTheClipboardSource) {
  testing::TempDir dir;
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  auto app = std::make_shared<ImagesApp>(dir.path());
  auto save = Call::json("save_image", R"({"imageId":"v","data":"PHN2ZyB3aWR0aD0iNCIgaGVpZ2h0PSIyIi8+"})");
  auto saved = run(save, app);
  ASSERT_EQ(saved.kind, RecordedAnswer::json) << saved.text;
  EXPECT_EQ(saved.text, R"({"id":"v","path":"v.svg","width":4,"height":2})");

  fs::path outside = dir.path() / "copied.png";
  testing::write_file(outside, testing::png_of(3, 3));
  std::string args = R"({"filePath":")" + outside.string() + "\"}";
  auto before = Call::json("read_external_image", args);
  EXPECT_EQ(run(before, app).text, "\"File path is not on the clipboard\"");
  app->state().manage(std::make_shared<ClipboardTextSource>(
      ClipboardTextSource{[outside] { return std::optional<std::string>("file://" + outside.string()); }}));
  auto after = Call::json("read_external_image", args);
  auto read = run(after, app);
  ASSERT_EQ(read.kind, RecordedAnswer::raw) << read.text;
  EXPECT_EQ(read.bytes, testing::read_file(outside));
}

TEST(ImageCommands, MigrationAndCleanupAnswerInSnakeCaseAndReportProgress) {
  testing::TempDir dir;
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  auto app = std::make_shared<ImagesApp>(dir.path());
  auto migrate = Call::json("migrate_images", "{}");
  auto migrated = run(migrate, app);
  ASSERT_EQ(migrated.kind, RecordedAnswer::json) << migrated.text;
  EXPECT_EQ(migrated.text, R"({"thumbnails_generated":0,"skipped":0,"errors":0,"error_messages":[]})");
  // One progress event is sent even though there was nothing to migrate.
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "image-migration-progress");

  fs::create_directories(dir.path() / "local" / "images");
  testing::write_file(dir.path() / "local" / "images" / "lost.png", "x");
  auto cleanup = Call::json("cleanup_orphan_images", R"({"gcStartTimestamp":4000000000})");
  auto cleaned = run(cleanup, app);
  ASSERT_EQ(cleaned.kind, RecordedAnswer::json) << cleaned.text;
  // The one-byte file "x" accounts for bytes_freed being 1. The orphan is moved to quarantine and
  // not deleted, so it can still be found there.
  EXPECT_EQ(cleaned.text, R"({"quarantined_count":1,"quarantined_files":["lost.png"],"bytes_freed":1,"expired_deleted":0})");
  EXPECT_TRUE(fs::exists(dir.path() / "local" / "quarantine" / "lost.png"));
}

// A clipboard that answers on "the main thread" the way the shell's does.
// `text` set directly is another program's copy; write_text is the app's own.
class FakeClipboard : public shell::Clipboard {
 public:
  std::optional<std::string> text;
  // True once the app itself has written; a test resets it by hand to play a copy made by another
  // program.
  bool own = false;
  // Something the app writes while a read waits for its answer.
  std::optional<std::string> written_during_read;
  // The text is copied before the simulated write, so done receives the old text while own has
  // already become true. That is the race the last test needs.
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    auto answer = text;
    if (written_during_read) write_text(*written_during_read);
    done(answer);
  }
  void write_text(std::string t) override {
    text = std::move(t);
    own = true;
  }
  void read_image(std::function<void(std::optional<shell::RgbaImage>)> done) override { done(std::nullopt); }
  bool holds_own_content() override { return own; }
};

// Reports that the caller is off the main thread, as a command on a worker would be.
class WorkerApp : public ImagesApp {
 public:
  using ImagesApp::ImagesApp;
  bool on_main_thread() const override { return false; }
};

TEST(ImageCommands, ClipboardSourceAsksTheShellsClipboard) {
  testing::TempDir dir;
  auto app = std::make_shared<WorkerApp>(dir.path());
  FakeClipboard clipboard;
  clipboard.text = "/a/b.png";
  auto source = clipboard_text_source(&clipboard, app);
  EXPECT_EQ(source.read_text(), "/a/b.png");
  clipboard.text.reset();
  EXPECT_EQ(source.read_text(), std::nullopt);
  // Without a clipboard the source answers with no text instead of failing.
  EXPECT_EQ(clipboard_text_source(nullptr, app).read_text(), std::nullopt);
}

TEST(ImageCommands, TextTheAppPutOnTheClipboardItselfNamesNoFileToRead) {
  testing::TempDir dir;
  auto app = std::make_shared<WorkerApp>(dir.path());
  fs::path secret = dir.path() / "secret.png";
  testing::write_file(secret, testing::png_of(3, 3));
  FakeClipboard clipboard;
  app->state().manage(std::make_shared<ClipboardTextSource>(clipboard_text_source(&clipboard, app)));
  std::string args = R"({"filePath":")" + secret.string() + "\"}";

  // The page writes the path (plugin:clipboard-manager|write_text), then asks.
  clipboard.write_text(secret.string());
  auto written = Call::json("read_external_image", args);
  // The path on the clipboard matches, but the app put it there itself. If that counted, a page
  // could write a path and then read the file.
  EXPECT_EQ(run(written, app).text, "\"File path is not on the clipboard\"");

  // A file manager's copy of the same file is what the command is for.
  clipboard.own = false;
  clipboard.text = "file://" + secret.string();
  auto copy = Call::json("read_external_image", args);
  auto copied = run(copy, app);
  ASSERT_EQ(copied.kind, RecordedAnswer::raw) << copied.text;
  EXPECT_EQ(copied.bytes, testing::read_file(secret));

  // The page writing while the read is on its way does not slip through either.
  clipboard.written_during_read = secret.string();
  clipboard.own = false;
  // The read starts with own false and returns the other program's text, but the write in between
  // sets own to true. The expected empty answer means ownership has to be looked at after the text
  // has arrived; a check before the read alone would let it pass.
  EXPECT_EQ(clipboard_text_source(&clipboard, app).read_text(), std::nullopt);
}

}  // namespace
}  // namespace quenza::images
