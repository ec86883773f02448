// The updater's commands as the page calls them: the check's answer, the
// progress messages on the page's channel, and the refusals of calls out of
// order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/shell_commands.h"
#include "shell_test_support.h"
#include "updater_test_support.h"

namespace quenza::shell {
namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
using shell_testing::Answer;
using shell_testing::FakeShellApp;
using shell_testing::RecordingSink;

// Returns an empty string when the file cannot be opened.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UpdaterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quenza-updater-service-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A real executable takes the installed place and a different one becomes the package, so a
    // replacement shows up as changed bytes.
    fs::copy_file("/bin/true", dir_ / "quenza");
    package_ = read_file("/bin/false");
    // The manifest embeds a signature over package_ and an address on server_, so package_ has to
    // be read before this point.
    server_.set("/latest.json",
                {200, R"({"version":"0.9.0","notes":"Notes","pub_date":"2027-01-05T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                          server_.url("/q") + R"(","signature":")" + key_.sign(package_) + R"("}}})"});
    server_.set("/q", {200, package_});
    updater::UpdaterConfig config;
    config.endpoint = server_.url("/latest.json");
    config.pubkey = key_.public_key_setting();
    config.current_version = "0.8.15";
    config.executable = dir_ / "quenza";
    services_.updater = std::make_shared<UpdaterService>(config);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Routes one request and waits for its answer; errors come back as their text.
  Answer call(std::string command, json::object args = {}) {
    auto sink = std::make_shared<RecordingSink>();
    {
      // The scope drops the request and its reference to the responder before the wait begins. An
      // answer that comes later must come through what route_command has kept.
      CommandRequest request;
      request.command = std::move(command);
      request.payload = JsonPayload(std::move(args));
      request.webview = {"main", 1};
      request.app = app_;
      request.responder = std::make_shared<CommandResponder>(sink);
      route_command(request, services_, {}, {});
    }
    // Polls for at most 1000 steps of 10 ms, about ten seconds, because the answer may come from
    // another thread.
    for (int i = 0; i < 1000 && sink->answers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto answers = sink->answers();
    // No answer and more than one answer both become this error, so a command that answers twice
    // fails the test too.
    if (answers.size() != 1) return {Answer::Error, "<no answer>"};
    Answer a = answers[0];
    // Error answers are JSON strings. Parsing removes the quotes and escapes, so tests can compare
    // plain words.
    if (a.kind == Answer::Error) a.text = std::string(json::parse(a.text).as_string());
    return a;
  }

  fs::path dir_;
  std::string package_;
  updater::testing::TestKey key_;
  updater::testing::TestServer server_;
  std::shared_ptr<FakeShellApp> app_ = std::make_shared<FakeShellApp>();
  // Declared last and so destroyed first: the fixture lets go of its updater while server_ and
  // app_ still exist.
  ShellServices services_;
};

TEST_F(UpdaterCommands, CheckThenDownloadAndInstallReportsProgressOnTheChannel) {
  Answer checked = call("plugin:updater|check");
  ASSERT_EQ(checked.kind, Answer::Json) << checked.text;
  json::object update = json::parse(checked.text).as_object();
  EXPECT_EQ(update.at("version"), "0.9.0");
  EXPECT_EQ(update.at("currentVersion"), "0.8.15");
  EXPECT_EQ(update.at("body"), "Notes");
  EXPECT_EQ(update.at("date"), "2027-01-05T10:00:00Z");
  EXPECT_EQ(update.at("rawJson").at("version"), "0.9.0");
  EXPECT_EQ(update.at("installable"), true);

  // The rid ties this call to the update that check returned. The number after the channel prefix
  // must come back as the id of each message, which is compared with 9 below.
  Answer installed = call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:9"}, {"rid", update.at("rid")}});
  ASSERT_EQ(installed.kind, Answer::Json) << installed.text;
  EXPECT_EQ(read_file(dir_ / "quenza"), package_);

  // Channel messages may still be arriving when the command has answered, so wait for the end
  // marker before reading them.
  ASSERT_TRUE(app_->wait_until([&] { return !app_->channel.empty() && app_->channel.back().end; }));
  std::vector<std::string> kinds;
  std::uint64_t announced = 0, received = 0;
  for (std::size_t i = 0; i < app_->channel.size(); ++i) {
    const auto& m = app_->channel[i];
    EXPECT_EQ(m.id, 9u);
    EXPECT_EQ(m.index, i) << "messages are numbered in order";
    // The end marker takes an index like the others but is not parsed as an event, so the loop
    // leaves after checking its number.
    if (m.end) break;
    json::object message = json::parse(m.message).as_object();
    kinds.emplace_back(message.at("event").as_string());
    // The announced length and the sum of the chunks are gathered separately; both must equal the
    // package size.
    if (kinds.back() == "Started") announced = message.at("data").at("contentLength").to_number<std::uint64_t>();
    if (kinds.back() == "Progress") received += message.at("data").at("chunkLength").to_number<std::uint64_t>();
  }
  // Three is the least possible: Started, one Progress and Finished.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(announced, package_.size());
  EXPECT_EQ(received, package_.size());
}

TEST_F(UpdaterCommands, CallsOutOfOrderAreRefusedInWords) {
  // No check or download has run in this test, so there is nothing for the rid to refer to.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 1}}).text, "Update.install called before Update.download");
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}, {"rid", 77}}).text,
            "resource id 77 is invalid");
  // The rid is just as invalid as in the call before, yet the answer names the missing key:
  // arguments are checked before the resource is looked up.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", 77}}).text,
            "command plugin:updater|download_and_install missing required key onEvent");
  // Without an updater service the command is answered as though the plugin did not exist.
  services_.updater = nullptr;
  EXPECT_EQ(call("plugin:updater|check").text, "plugin not found: updater (plugin:updater|check)");
  // None of the refused calls may have touched the executable that SetUp copied.
  EXPECT_EQ(read_file(dir_ / "quenza"), read_file("/bin/true"));
}

}  // namespace
}  // namespace quenza::shell
