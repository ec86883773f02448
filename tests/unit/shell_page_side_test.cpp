// What the shell sends into the page and which pages and links it allows.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <set>

#include "shell/app_origin.h"
#include "shell/app_paths.h"
#include "shell/event_listeners.h"
#include "shell/page_calls.h"
#include "shell/page_scripts.h"

namespace quenza::shell {
namespace {

TEST(AppOrigin, OnlyOurSchemeAndHostCount) {
  struct Case {
    const char* uri;
    bool app;
    NavigationDecision decision;
  } cases[] = {
      {"quenza://localhost", true, NavigationDecision::Allow},
      {"quenza://localhost/", true, NavigationDecision::Allow},
      {"quenza://localhost/index.html?x=1#y", true, NavigationDecision::Allow},
      {"quenza://localhost.evil.com/", false, NavigationDecision::Deny},
      {"quenza://localhost:8080/", false, NavigationDecision::Deny},
      {"quenza://other/", false, NavigationDecision::Deny},
      {"QUENZA://localhost/", false, NavigationDecision::Deny},
      {"https://example.com/", false, NavigationDecision::OpenExternally},
      {"HTTP://example.com/", false, NavigationDecision::OpenExternally},
      {"mailto:a@b.c", false, NavigationDecision::OpenExternally},
      {"tel:+123", false, NavigationDecision::OpenExternally},
      {"file:///etc/passwd", false, NavigationDecision::Deny},
      {"data:text/html,<p>", false, NavigationDecision::Deny},
      {"javascript:alert(1)", false, NavigationDecision::Deny},
      {"about:blank", false, NavigationDecision::Deny},
      {"", false, NavigationDecision::Deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_origin_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(decide_navigation(c.uri), c.decision) << c.uri;
  }
  // A leading slash in the page's name is optional and is not doubled in the address.
  EXPECT_EQ(app_page_uri("index.html"), "quenza://localhost/index.html");
  EXPECT_EQ(app_page_uri("/index.html"), "quenza://localhost/index.html");
}

TEST(EventListeners, ListenUnlistenAndClear) {
  EventListeners listeners;
  auto a = listeners.listen("sync-progress", 7);
  auto b = listeners.listen("sync-progress", 8);
  auto c = listeners.listen("auth-token-changed", 9);
  // Ids are unique across events, not just within one: the set holds three although c belongs to
  // another event. The first id is also not 0.
  EXPECT_EQ(std::set<std::uint32_t>({a, b, c}).size(), 3u);
  EXPECT_NE(a, 0u);
  ASSERT_EQ(listeners.listeners_of("sync-progress").size(), 2u);

  // Removal needs the event's name and the id that listen returned, not the handler number. What
  // stays is the second registration, with handler 8 and id b.
  listeners.unlisten("sync-progress", a);
  auto left = listeners.listeners_of("sync-progress");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].handler, 8u);
  EXPECT_EQ(left[0].event_id, b);
  // Gone already, wrong event, unknown event: no error, nothing else removed.
  listeners.unlisten("sync-progress", a);
  // b is a live id but belongs to sync-progress, so naming it under another event must leave both
  // b and c in place.
  listeners.unlisten("auth-token-changed", b);
  listeners.unlisten("nobody", 1);
  EXPECT_EQ(listeners.listeners_of("sync-progress").size(), 1u);
  EXPECT_EQ(listeners.listeners_of("auth-token-changed").size(), 1u);

  listeners.clear();
  EXPECT_TRUE(listeners.listeners_of("sync-progress").empty());
  EXPECT_TRUE(listeners.listeners_of("auth-token-changed").empty());
}

TEST(EventListeners, EventNamesAreRestricted) {
  for (const char* ok : {"sync-progress", "quenza://drag-drop", "a_b/c:d", "X1"})
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "x\");alert(1);(\"", "ü", "a.b"})
    EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(PageCalls, DeliveriesAreScriptsCallingTheBridge) {
  // The leading window.__QUENZA__&& turns the call into a no-op on a page where the bridge is not
  // present, instead of raising a script error.
  EXPECT_EQ(run_callback_script(12, R"({"a":1})"),
            R"(window.__QUENZA__&&window.__QUENZA__.runCallback(12,{"a":1}))");
  // An empty JSON text stands for "no value" and is written as null. The event and channel texts
  // below follow the same rule, where leaving the value out would break the JSON.
  EXPECT_EQ(run_callback_script(3, ""), "window.__QUENZA__&&window.__QUENZA__.runCallback(3,null)");
  // U+2028 and U+2029 inside a JSON string are escaped for the script.
  EXPECT_EQ(run_callback_script(1, "\"a\xE2\x80\xA8" "b\xE2\x80\xA9\""),
            "window.__QUENZA__&&window.__QUENZA__.runCallback(1,\"a\\u2028b\\u2029\")");

  auto event = boost::json::parse(event_delivery_json("quenza://drag-drop", 5, R"({"paths":[]})"));
  EXPECT_EQ(event.at("event").as_string(), "quenza://drag-drop");
  EXPECT_EQ(event.at("id").as_int64(), 5);
  EXPECT_TRUE(event.at("payload").at("paths").is_array());
  EXPECT_EQ(event_delivery_json("e", 1, ""), R"({"event":"e","id":1,"payload":null})");

  EXPECT_EQ(channel_delivery_json(0, R"("hi")", false), R"({"index":0,"message":"hi"})");
  // The closing delivery has an index and "end" but no message key, so a reader must look for
  // "end" before it reads "message".
  EXPECT_EQ(channel_delivery_json(3, "", true), R"({"index":3,"end":true})");
}

// The page's bridge reads these texts; the event name is escaped as any JSON
// string (control characters as \u00xx, other bytes as they are) and the
// payload, already JSON, goes in unchanged.
TEST(PageCalls, DeliveryTextsToTheByte) {
  struct EventCase {
    std::string_view event;
    std::uint32_t id;
    std::string_view payload;
    std::string_view text;
  } events[] = {
      {"quenza://drag-drop", 4294967295u, R"({"paths":["/a b/\u00fc.png"]})",
       R"({"event":"quenza://drag-drop","id":4294967295,"payload":{"paths":["/a b/\u00fc.png"]}})"},
      {"x\"y\\z\t\x01\x1f\x7f\xc3\xa9", 0, "[1,2.5,null]",
       "{\"event\":\"x\\\"y\\\\z\\t\\u0001\\u001f\x7f\xc3\xa9\",\"id\":0,\"payload\":[1,2.5,null]}"},
      {"", 7, "\"\xe2\x80\xa8\"", "{\"event\":\"\",\"id\":7,\"payload\":\"\xe2\x80\xa8\"}"},
  };
  // The id 4294967295 is the largest 32-bit value and must not turn negative. The last row keeps
  // U+2028 as raw bytes: JSON permits it, and the escaping shown for run_callback_script is not
  // done here. That row's empty event name also shows that names are not validated at this point.
  for (const auto& c : events) EXPECT_EQ(event_delivery_json(c.event, c.id, c.payload), c.text) << c.text;

  struct ChannelCase {
    std::uint64_t index;
    std::string_view message;
    bool end;
    std::string_view text;
  } channel[] = {
      {18446744073709551615ull, R"({"a":[null]})", false, R"({"index":18446744073709551615,"message":{"a":[null]}})"},
      {1, "", false, R"({"index":1,"message":null})"},
      {2, R"({"a":1})", true, R"({"index":2,"end":true})"},
  };
  // The first index is 2^64-1 and must be printed in full, unsigned. In the last row a message is
  // passed along with end, and end wins: {"a":1} does not appear in the text.
  for (const auto& c : channel) EXPECT_EQ(channel_delivery_json(c.index, c.message, c.end), c.text) << c.text;
}

TEST(PageScripts, BridgeCarriesTheKeyAndLabelAndOpenerScriptIsThere) {
  // The key is 32 lowercase hex digits, so it can stand inside a script string without escaping. A
  // second call must give a different key.
  auto key = make_invoke_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(make_invoke_key(), key);

  auto script = bridge_script(key, "main");
  EXPECT_NE(script.find('"' + key + '"'), std::string::npos);
  EXPECT_NE(script.find("\"main\""), std::string::npos);
  // The script is a template with two placeholders. One left behind would make the page send the
  // placeholder's name instead of the key or label.
  EXPECT_EQ(script.find("__QUENZA_INVOKE_KEY__"), std::string::npos);
  EXPECT_EQ(script.find("__QUENZA_WINDOW_LABEL__"), std::string::npos);
  // This cannot be satisfied by a leftover placeholder: in those names a single underscore follows
  // QUENZA, so they do not contain __QUENZA__.
  EXPECT_NE(script.find("__QUENZA__"), std::string::npos);
  EXPECT_NE(std::string(opener_script()).find("plugin:opener|open_url"), std::string::npos);
}

TEST(AppPaths, DataAndLogFoldersFollowXdg) {
  // Makes a lookup with getenv's contract: null for an unset name, a pointer to the text
  // otherwise. The map is captured by value, so the pointers stay good as long as the lookup
  // itself lives. A variable set to "" gives a non-null pointer to empty text, which the third row
  // relies on.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    const char* expected;  // null: fails
  } cases[] = {
      {Vars{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/com.quenza.desktop"},
      {Vars{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.quenza.desktop"},
      {Vars{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.quenza.desktop"},
      {Vars{{"HOME", "/home/u"}}, "/home/u/.local/share/com.quenza.desktop"},
      {Vars{}, nullptr},
  };
  // An absolute XDG_DATA_HOME wins. A relative, empty or unset one is passed over for
  // $HOME/.local/share, and with HOME unset as well both functions fail. The log folder is the
  // data folder plus /logs in each case.
  for (const auto& c : cases) {
    auto dir = resolve_app_data_dir("com.quenza.desktop", env(c.vars));
    auto log = resolve_app_log_dir("com.quenza.desktop", env(c.vars));
    if (!c.expected) {
      EXPECT_FALSE(dir.ok());
      EXPECT_FALSE(log.ok());
      continue;
    }
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->string(), c.expected);
    EXPECT_EQ(log->string(), std::string(c.expected) + "/logs");
  }
}

}  // namespace
}  // namespace quenza::shell
