// The routing of the page's commands: the shell's own services, the ACL
// refusal, the dispatcher and its not-found answer.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <set>

#include "config/permissions/check.h"
#include "shell/shell_commands.h"
#include "shell_test_support.h"

namespace quenza::shell {
namespace {

using shell_testing::Answer;
using shell_testing::FakeShellApp;
using shell_testing::RecordingSink;

// Sends commands through route_command and watches where they end up: in the answer, in
// dispatched_ when the application's dispatcher was asked, in opened_ when a link was opened, or
// in the app's emitted events. services_.platform is left unset, so commands that need the
// clipboard cannot succeed here.
class Routing : public ::testing::Test {
 protected:
  Routing() : app_(std::make_shared<FakeShellApp>()) {
    services_.listeners = &listeners_;
    services_.version = "0.8.15";
    services_.product_name = "Quenza";
    services_.identifier = "com.quenza.desktop";
    services_.open_url = [this](const std::string& url) { opened_.push_back(url); };
  }

  // Routes one request and answers its one answer.
  Answer route(std::string command, CommandPayload payload = boost::json::object{},
               Headers headers = {}, std::string label = "main") {
    // Unlike the platform services fixture this does not wait: the answer must be there once
    // route_command has returned. Work that a command leaves to a thread has to be waited for by
    // the test.
    auto sink = std::make_shared<RecordingSink>();
    {
      // The inner block destroys the request, and with it this function's share of the responder,
      // before the answers are counted.
      CommandRequest request;
      request.command = std::move(command);
      request.payload = std::move(payload);
      request.headers = std::move(headers);
      request.webview = {label, 1};
      request.app = app_;
      request.responder = std::make_shared<CommandResponder>(sink);
      route_command(request, services_, dispatch_, not_found_);
    }
    auto answers = sink->answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{Answer::Error, "<none>"} : answers[0];
  }
  static boost::json::value args(std::string_view json) { return boost::json::parse(json); }
  static std::string error_text(const Answer& a) {
    EXPECT_EQ(a.kind, Answer::Error);
    auto v = boost::json::parse(a.text);
    return v.is_string() ? std::string(v.as_string()) : a.text;
  }

  std::shared_ptr<FakeShellApp> app_;
  EventListeners listeners_;
  ShellServices services_;
  std::vector<std::string> dispatched_, opened_;
  // Plays the application's commands. Returning true means the request was taken and answered;
  // returning false leaves it unanswered, and route_command then answers with the text from
  // not_found_. The name is recorded first, so even a command that throws is counted.
  CommandHandler dispatch_ = [this](CommandRequest& r) {
    dispatched_.push_back(r.command);
    if (r.command == "list_boards") {
      r.responder->answer_json("[]");
      return true;
    }
    if (r.command == "throws") throw std::runtime_error("handler blew up");
    return false;
  };
  NotFoundMessage not_found_ = [](std::string_view c) { return "Command " + std::string(c) + " not found"; };
};

TEST_F(Routing, ApplicationCommandsGoToTheDispatcherAndUnknownOnesAreNotFound) {
  auto a = route("list_boards");
  EXPECT_EQ(a.kind, Answer::Json);
  EXPECT_EQ(a.text, "[]");
  // Command names are case-sensitive: List_boards is offered to the dispatcher and comes back as
  // unknown.
  EXPECT_EQ(error_text(route("List_boards")), "Command List_boards not found");
  // An exception from a handler does not leave route_command; its what() text becomes the error
  // answer.
  EXPECT_EQ(error_text(route("throws")), "handler blew up");
  EXPECT_EQ(dispatched_, (std::vector<std::string>{"list_boards", "List_boards", "throws"}));
}

TEST_F(Routing, PlatformCommandsNeverReachTheDispatcher) {
  // The version command reads no arguments, so a raw byte body is no reason to refuse it.
  auto version = route("plugin:app|version", shell::Bytes{1, 2});
  EXPECT_EQ(version.kind, Answer::Json);
  EXPECT_EQ(version.text, "\"0.8.15\"");
  EXPECT_EQ(route("plugin:app|name").text, "\"Quenza\"");
  EXPECT_EQ(route("plugin:app|identifier").text, "\"com.quenza.desktop\"");
  // plugin:test|echo_bytes is refused here because the test hooks are off; the last test turns
  // them on. A bare "plugin:" is treated as a platform command as well.
  for (const char* refused : {"plugin:fs|write_file", "plugin:window|set_fullscreen",
                              "plugin:dialog|save", "plugin:test|echo_bytes", "plugin:"})
    EXPECT_EQ(error_text(route(refused)), std::string("Command ") + refused + " not allowed by ACL");
  // Granted by the tables, but the service is not built yet.
  EXPECT_EQ(error_text(route("plugin:clipboard-manager|read_text")),
            "Command plugin:clipboard-manager|read_text is not available yet");
  // The tables grant the window "main" only.
  EXPECT_EQ(error_text(route("plugin:app|version", boost::json::object{}, {}, "other")),
            "Command plugin:app|version not allowed by ACL");
  // The prefix decides the route for good. A command that was refused, or that has no service
  // behind it, is not handed on to the application.
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(Routing, EventListenEmitUnlisten) {
  auto listened = route("plugin:event|listen", args(R"({"event":"sync-progress","target":{"kind":"Any"},"handler":41})"));
  ASSERT_EQ(listened.kind, Answer::Json);
  // listen answers the new id as a bare JSON number, so the text can be read directly. It is a
  // different number from the handler, 41, which the page chose itself, and it is the one unlisten
  // asks for.
  auto event_id = std::stoul(listened.text);
  auto now = listeners_.listeners_of("sync-progress");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].handler, 41u);
  EXPECT_EQ(now[0].event_id, event_id);

  EXPECT_EQ(route("plugin:event|emit", args(R"({"event":"sync-progress","payload":{"done":1}})")).text, "null");
  EXPECT_EQ(route("plugin:event|emit", args(R"({"event":"sync-progress"})")).text, "null");
  EXPECT_EQ(route("plugin:event|emit_to", args(R"({"target":{"kind":"Webview","label":"main"},"event":"sync-progress","payload":2})")).text, "null");
  // emit_to with a webview target lands in the same list as emit. Payloads are held as JSON text:
  // the object as {"done":1}, the missing one as null and the number as 2.
  ASSERT_EQ(app_->emitted.size(), 3u);
  EXPECT_EQ(app_->emitted[2].second, "2");
  EXPECT_EQ(app_->emitted[0], (std::pair<std::string, std::string>{"sync-progress", R"({"done":1})"}));
  EXPECT_EQ(app_->emitted[1].second, "null");

  auto unlisten = route("plugin:event|unlisten", args(R"({"event":"sync-progress","eventId":)" +
                                                      std::to_string(event_id) + "}"));
  EXPECT_EQ(unlisten.text, "null");
  EXPECT_TRUE(listeners_.listeners_of("sync-progress").empty());
  // Unlistening again is no error.
  EXPECT_EQ(route("plugin:event|unlisten", args(R"({"event":"sync-progress","eventId":1})")).kind, Answer::Json);
}

// Looks just for the telling part of each message; the test after this one fixes complete texts.
// 4294967296 is 2^32, one more than a handler can hold. The array [1,2] has no keys, so the first
// required one, event, is reported.
TEST_F(Routing, BadArgumentsOfPlatformCommandsAreErrorsNamingTheKey) {
  struct Case {
    const char* command;
    const char* args;
    const char* part;
  } cases[] = {
      {"plugin:event|listen", R"({"event":"x"})", "handler"},
      {"plugin:event|listen", R"({"event":"x","handler":-1})", "handler"},
      {"plugin:event|listen", R"({"event":"x","handler":4294967296})", "handler"},
      {"plugin:event|listen", R"({"event":"a b","handler":1})", "invalid event name"},
      {"plugin:event|listen", R"({"event":"x","handler":1,"target":"main"})", "target"},
      {"plugin:event|listen", R"([1,2])", "event"},
      {"plugin:event|emit", R"({"event":7})", "event"},
      {"plugin:event|unlisten", R"({"event":"x","eventId":"1"})", "eventId"},
      {"plugin:log|log", R"({"level":9,"message":"m"})", "level"},
      {"plugin:log|log", R"({"level":3})", "message"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", R"({"url":"quenza://localhost/"})", "Not allowed to open url"},
  };
  for (const auto& c : cases) {
    auto text = error_text(route(c.command, args(c.args)));
    EXPECT_NE(text.find(c.part), std::string::npos) << c.command << " " << c.args << ": " << text;
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(app_->emitted.empty());
}

// The shell's commands word their refusals as they always have, apart from
// the app commands' "invalid args `key` for command `name`" form.
TEST_F(Routing, RefusedPlatformArgumentsKeepTheShellsOwnWords) {
  // Keys are read in a fixed order and the first bad one is reported, so changing the order of the
  // reads changes the answers.
  struct Case {
    const char* command;
    CommandPayload payload;
    const char* text;
  } cases[] = {
      {"plugin:event|listen", args(R"({"event":"x"})"), "command plugin:event|listen missing required key handler"},
      {"plugin:event|listen", args(R"({"event":5,"handler":1})"),
       "invalid type for key event of command plugin:event|listen: expected a string"},
      {"plugin:event|listen", args(R"({"event":"x","handler":-1})"),
       "invalid type for key handler of command plugin:event|listen: expected an unsigned 32-bit integer"},
      {"plugin:event|listen", args(R"({"event":"x","handler":1.5})"),
       "invalid type for key handler of command plugin:event|listen: expected an unsigned 32-bit integer"},
      {"plugin:event|listen", args(R"({"event":"x","handler":4294967296})"),
       "invalid value for key handler of command plugin:event|listen: out of range for an unsigned 32-bit integer"},
      // The event's name is checked before the target, as before.
      {"plugin:event|listen", args(R"({"event":"a b","handler":1,"target":"main"})"),
       "invalid event name a b: use letters, digits and the characters -, /, : and _"},
      {"plugin:event|listen", args(R"({"event":"x","handler":1,"target":"main"})"),
       "invalid type for key target of command plugin:event|listen: expected an object"},
      // Raw bytes and a JSON payload that is no object hold no keys at all.
      {"plugin:log|log", shell::Bytes{1, 2}, "command plugin:log|log missing required key level"},
      {"plugin:log|log", args("[3,\"m\"]"), "command plugin:log|log missing required key level"},
      {"plugin:log|log", args(R"({"level":3,"message":null})"),
       "invalid type for key message of command plugin:log|log: expected a string"},
      {"plugin:image|size", args(R"({"rid":"1"})"),
       "invalid value for key rid of command plugin:image|size: expected an unsigned 32-bit integer"},
      {"plugin:image|rgba", args(R"({"rid":-4})"),
       "invalid value for key rid of command plugin:image|rgba: expected an unsigned 32-bit integer"},
      {"plugin:image|size", args(R"({"rid":4})"), "resource id 4 is invalid"},
      {"plugin:fs|read_file", args(R"({"path":["/tmp"]})"),
       "invalid type for key path of command plugin:fs|read_file: expected a string"},
  };
  // The two number readers word things differently and cannot be merged unnoticed. For handler, -1
  // and 1.5 are an "invalid type" and 4294967296 an "invalid value" that is out of range; for rid,
  // a string and a negative number both give "invalid value". Also, plugin:image|size calls id 4
  // invalid even though this fixture sets up no picture store.
  for (const auto& c : cases) EXPECT_EQ(error_text(route(c.command, c.payload)), c.text) << c.command;
  // A listen that is refused for its handler or target must not leave a registration behind.
  EXPECT_TRUE(listeners_.listeners_of("x").empty());
}

// A key the shell does not read is no refusal, and a value it reads only
// when it has the right type is ignored otherwise.
TEST_F(Routing, PlatformCommandsSkipKeysTheyDoNotRead) {
  // location is a number here and the other three are null, yet the call succeeds. Level and
  // message are the keys whose types are enforced, as the refusals above show.
  EXPECT_EQ(route("plugin:log|log", args(R"({"level":3,"message":"m","location":7,"file":null,"line":null,"keyValues":null})")).text,
            "null");
  EXPECT_EQ(route("plugin:event|emit", args(R"({"event":"e","payload":null,"extra":1})")).text, "null");
  // An explicit null payload is emitted just like an absent one, as the text null.
  ASSERT_EQ(app_->emitted.size(), 1u);
  EXPECT_EQ(app_->emitted[0].second, "null");
}

// Every "plugin:" command the page's command map offers is one the page may
// be granted; a name misspelt in its declaration would be refused at every call.
TEST_F(Routing, EveryDeclaredPlatformCommandIsGrantedToTheMainWindow) {
  auto declared = plugin_command_declarations();
  // An empty or badly cut list would let the loop below pass without checking anything.
  ASSERT_GT(declared.size(), 20u);
  std::set<std::string> names;
  for (const auto& d : declared) {
    // insert reports false in second when the name was already in the set, which is how a double
    // declaration shows.
    EXPECT_TRUE(names.insert(d.name).second) << d.name << " is declared twice";
    EXPECT_TRUE(d.name.starts_with("plugin:")) << d.name;
    auto grant = config::permissions::check_permission(d.name, "main", config::permissions::PageOrigin::App);
    EXPECT_TRUE(grant.ok()) << d.name << ": " << grant.message();
  }
  // The loop can judge only what is declared. This sample from several command groups catches a
  // declaration that has gone missing.
  for (const char* page_calls : {"plugin:event|listen", "plugin:updater|download_and_install", "plugin:window|set_theme",
                                 "plugin:dialog|open", "plugin:fs|read_file", "plugin:clipboard-manager|read_image"})
    EXPECT_TRUE(names.contains(page_calls)) << page_calls;
}

// Each link is answered with null and reaches open_url unchanged, in the order of the calls.
TEST_F(Routing, OpenUrlOpensWebMailAndPhoneLinks) {
  EXPECT_EQ(route("plugin:opener|open_url", args(R"({"url":"https://example.com/a"})")).text, "null");
  EXPECT_EQ(route("plugin:opener|open_url", args(R"({"url":"mailto:x@y.z"})")).text, "null");
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/a", "mailto:x@y.z"}));
}

TEST_F(Routing, TestHooksEchoBytesEmitFromAThreadAndFeedAChannel) {
  // Must be set before the first route call. services_ is passed anew with each request, so the
  // change takes effect at once.
  services_.test_hooks = true;
  shell::Bytes body{0, 255, 7, 0};
  auto echoed = route("plugin:test|echo_bytes", body);
  ASSERT_EQ(echoed.kind, Answer::Bytes);
  // The length 4 is required, since the bytes start and end with NUL. The 255 shows that the body
  // is not treated as text on its way through.
  EXPECT_EQ(echoed.text, std::string("\0\xff\x07\0", 4));
  EXPECT_NE(error_text(route("plugin:test|echo_bytes", args("{}"))).find("raw body"), std::string::npos);

  Headers headers;
  headers.set("X-Export-Path", "L3RtcC9h");
  auto h = boost::json::parse(route("plugin:test|echo_headers", args("{}"), headers).text);
  // Header names come back in lower case, while the value is returned exactly as it was sent.
  EXPECT_EQ(h.at("x-export-path").as_string(), "L3RtcC9h");

  EXPECT_EQ(route("plugin:test|emit", args(R"({"event":"ping","payload":[1]})")).text, "null");
  // The event is emitted from another thread, so the answer "null" may arrive before it. Checking
  // the list straight after the call would be a race.
  EXPECT_TRUE(app_->wait_until([&] { return app_->emitted.size() == 1; }));
  EXPECT_EQ(app_->emitted[0].second, "[1]");

  // The channel is named by the prefix __CHANNEL__: and a number, here 9. Two messages make three
  // deliveries, with indexes 0, 1 and 2, because the end is sent as a delivery of its own.
  EXPECT_EQ(route("plugin:test|channel", args(R"({"channel":"__CHANNEL__:9","messages":["a",2]})")).text, "null");
  EXPECT_TRUE(app_->wait_until([&] { return app_->channel.size() == 3; }));
  EXPECT_EQ(app_->channel[0].message, "\"a\"");
  EXPECT_EQ(app_->channel[1].index, 1u);
  EXPECT_TRUE(app_->channel[2].end);
  // The end takes the index after the last message, which lets a receiver tell whether anything
  // before it is still outstanding.
  EXPECT_EQ(app_->channel[2].index, 2u);
  EXPECT_EQ(app_->channel[2].id, 9u);
  // The number without its prefix is refused, and the error names the channel argument.
  EXPECT_EQ(error_text(route("plugin:test|channel", args(R"({"channel":"9","messages":[]})"))).find("channel") != std::string::npos, true);
}

}  // namespace
}  // namespace quenza::shell
