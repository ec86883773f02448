// The file reader, clipboard and image-resource commands of the shell.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <random>
#include <thread>

#include "config/permissions/check.h"
#include "shell/shell_commands.h"
#include "shell_test_support.h"

namespace quenza::shell {
namespace {

using shell_testing::Answer;
using shell_testing::FakeShellApp;
using shell_testing::RecordingSink;

// A clipboard held in memory that calls done before the read returns, on the caller's thread. Both
// values start as nullopt, meaning nothing to read, and a test may set them directly.
class FakeClipboard : public Clipboard {
 public:
  void read_text(std::function<void(std::optional<std::string>)> done) override { done(text); }
  void write_text(std::string t) override { text = std::move(t); }
  void read_image(std::function<void(std::optional<RgbaImage>)> done) override { done(image); }
  bool holds_own_content() override { return false; }
  std::optional<std::string> text;
  std::optional<RgbaImage> image;
};

// Gives each test its own folder, clipboard and picture store, and sends commands through
// route_command as the page would.
class PlatformServicesTest : public ::testing::Test {
 protected:
  PlatformServicesTest() : app_(std::make_shared<FakeShellApp>()) {
    // services_ keeps plain pointers to other members. They are declared before it, so they are
    // destroyed after it.
    services_.listeners = &listeners_;
    services_.platform = {&clipboard_, &images_};
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("quenza-platform-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~PlatformServicesTest() override { std::filesystem::remove_all(dir_); }

  // Routes one command and returns the sink that collects its answers. The request is gone when
  // this returns, so an answer given later needs its own share of the responder.
  std::shared_ptr<RecordingSink> send(std::string command, CommandPayload payload) {
    auto sink = std::make_shared<RecordingSink>();
    CommandRequest request;
    request.command = std::move(command);
    request.payload = std::move(payload);
    request.webview = {"main", 1};
    request.app = app_;
    request.responder = std::make_shared<CommandResponder>(sink);
    // There is no dispatcher and no not-found text here, so this fixture suits only "plugin:"
    // commands the shell handles itself.
    route_command(request, services_, nullptr, nullptr);
    return sink;
  }
  // The one answer, waiting for answers that come from another thread.
  Answer answer_of(const std::shared_ptr<RecordingSink>& sink) {
    // Polls for at most 500 times 10 ms, about five seconds. With no answer by then the count
    // check fails, and the substitute answer avoids reading an empty list.
    for (int i = 0; i < 500 && sink->answers().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto answers = sink->answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{Answer::Error, "<none>"} : answers[0];
  }
  Answer call(std::string command, std::string_view args) {
    return answer_of(send(std::move(command), boost::json::parse(args)));
  }

  std::shared_ptr<FakeShellApp> app_;
  EventListeners listeners_;
  FakeClipboard clipboard_;
  ImageResources images_;
  ShellServices services_;
  std::filesystem::path dir_;
};

TEST_F(PlatformServicesTest, ReadFileReadsOnlyGrantedPaths) {
  auto file = dir_ / "board.pur";
  // The explicit length keeps the NUL and the byte after it, five bytes in all. The stream is a
  // temporary, so the file is flushed and closed by the end of this statement.
  std::ofstream(file, std::ios::binary) << std::string("PUR\0\x01", 5);
  auto other = dir_ / "other.pur";
  std::ofstream(other) << "secret";
  auto args = [](const std::filesystem::path& p) { return R"({"path":")" + p.string() + R"("})"; };

  // Without grants registered, nothing is readable.
  auto refused = call("plugin:fs|read_file", args(file));
  EXPECT_EQ(refused.kind, Answer::Error);

  // The grants are looked up when the command runs: the same call was refused a moment ago. The
  // test keeps its pointer, so paths granted later count without registering again.
  auto grants = std::make_shared<config::permissions::FsReadGrants>();
  ASSERT_TRUE(app_->state().manage(grants));
  grants->grant(file.string());
  auto read = call("plugin:fs|read_file", args(file));
  ASSERT_EQ(read.kind, Answer::Bytes);
  EXPECT_EQ(read.text, std::string("PUR\0\x01", 5));

  // The "." and "x/.." forms name the granted file but are refused, because a path with such parts
  // is not resolved before the check. The bare relative name is refused as well.
  for (const auto& path : {other.string(), (dir_ / "." / "board.pur").string(),
                           (dir_ / "x" / ".." / "board.pur").string(), std::string("board.pur")}) {
    auto a = call("plugin:fs|read_file", R"({"path":")" + path + R"("})");
    EXPECT_EQ(a.kind, Answer::Error) << path;
    EXPECT_NE(a.text.find("forbidden path"), std::string::npos) << a.text;
  }
  // Granted but gone: the read fails, it does not hang.
  grants->grant((dir_ / "gone.pur").string());
  EXPECT_EQ(call("plugin:fs|read_file", args(dir_ / "gone.pur")).kind, Answer::Error);
  EXPECT_EQ(call("plugin:fs|read_file", "{}").kind, Answer::Error);
}

TEST_F(PlatformServicesTest, ClipboardTextRoundTripsAndAnEmptyClipboardIsAnError) {
  EXPECT_EQ(call("plugin:clipboard-manager|read_text", "{}").kind, Answer::Error);
  // A successful write is answered with JSON null, and the stored text is then what read_text
  // returns.
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"text":"héllo"})").text, "null");
  auto read = call("plugin:clipboard-manager|read_text", "{}");
  ASSERT_EQ(read.kind, Answer::Json);
  EXPECT_EQ(boost::json::parse(read.text).as_string(), "héllo");
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"text":3})").kind, Answer::Error);
}

TEST_F(PlatformServicesTest, ClipboardImageBecomesAResourceWithSizeAndRgba) {
  EXPECT_EQ(call("plugin:clipboard-manager|read_image", "{}").kind, Answer::Error);
  // Two pixels by one, four bytes each, makes the eight RGBA bytes that must come back unchanged.
  clipboard_.image = RgbaImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto read = call("plugin:clipboard-manager|read_image", "{}");
  ASSERT_EQ(read.kind, Answer::Json);
  // Reading the image answers just a resource id; size and pixels are fetched with it in separate
  // calls.
  auto rid = boost::json::parse(read.text).at("rid").as_int64();
  auto rid_args = R"({"rid":)" + std::to_string(rid) + "}";

  auto size = call("plugin:image|size", rid_args);
  EXPECT_EQ(boost::json::parse(size.text), boost::json::parse(R"({"width":2,"height":1})"));
  auto rgba = call("plugin:image|rgba", rid_args);
  ASSERT_EQ(rgba.kind, Answer::Bytes);
  // The last byte is written \x08 because 8 is not an octal digit.
  EXPECT_EQ(rgba.text, std::string("\1\2\3\4\5\6\7\x08", 8));

  for (const char* bad : {R"({"rid":999})", R"({"rid":-1})", R"({"rid":"1"})", "{}"})
    EXPECT_EQ(call("plugin:image|size", bad).kind, Answer::Error) << bad;
}

TEST(ImageResourcesTest, KeepsOnlyTheLatestPicturesSoPastesDoNotPileUp) {
  ImageResources images;
  std::vector<std::uint32_t> ids;
  // Adds two pictures more than are kept. Each is one pixel whose alpha is its position i, so a
  // picture can be matched to its id later; this works while the count fits in a byte.
  for (std::uint32_t i = 0; i < ImageResources::kKept + 2; ++i) ids.push_back(images.add(RgbaImage{1, 1, {0, 0, 0, std::uint8_t(i)}}));
  // The two oldest have been dropped, and an id that is no longer held gives null.
  EXPECT_EQ(images.find(ids[0]), nullptr);
  EXPECT_EQ(images.find(ids[1]), nullptr);
  for (std::size_t i = 2; i < ids.size(); ++i) {
    auto kept = images.find(ids[i]);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->rgba[3], i);
  }
}

}  // namespace
}  // namespace quenza::shell
