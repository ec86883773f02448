/*
 * Checks which platform commands a page may call, and what two of them may reach once called. A
 * command is first looked up in a fixed table by name, window and page origin, and a match yields
 * a grant. For opening links, the grant carries a scope of URL patterns that the address must then
 * match. Reading files has a further check against a list of paths, which fills at run time from
 * the files the user chose or dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/permissions/permissions.h"

namespace quenza::config::permissions {
namespace {

TEST(PermissionTable, HoldsExactlyTheGrantedCommands) {
  const auto table = resolved_table();
  // The counts per service below add up to this number, so a new grant changes both.
  ASSERT_EQ(table.size(), 109u);
  std::map<std::string, int> per_service;
  std::set<std::string_view> names;
  for (const auto& e : table) {
    ASSERT_TRUE(e.command.starts_with("plugin:")) << e.command;
    const auto bar = e.command.find('|');
    ASSERT_NE(bar, std::string_view::npos) << e.command;
    // The service name lies between the prefix of 7 characters and the bar: in plugin:fs|read_file
    // the bar is at 9, so two characters from 7 give fs.
    ++per_service[std::string(e.command.substr(7, bar - 7))];
    names.insert(e.command);
    EXPECT_EQ(e.window_pattern, "main");
    EXPECT_TRUE(e.local_only);
    // Exactly this one command carries a scope; for the others the grant alone decides.
    EXPECT_EQ(e.scope != nullptr, e.command == "plugin:opener|open_url") << e.command;
  }
  EXPECT_EQ(names.size(), table.size()) << "a command is listed twice";
  // Being sorted and free of duplicates, the table is strictly ascending by command.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](auto& a, auto& b) { return a.command < b.command; }));
  const std::map<std::string, int> expected = {
      {"app", 8},     {"clipboard-manager", 3}, {"dialog", 1},   {"event", 4},  {"fs", 1},
      {"image", 5},   {"log", 1},               {"menu", 22},    {"opener", 1}, {"path", 8},
      {"process", 2}, {"resources", 1},         {"tray", 12},    {"updater", 4}, {"webview", 4},
      {"window", 32},
  };
  EXPECT_EQ(per_service, expected);
  EXPECT_TRUE(denied_table().empty());
}

TEST(CheckPermission, AdmitsOnlyTheTableForTheMainWindow) {
  struct Case {
    const char* command;
    const char* window;
    PageOrigin origin;
    bool allowed;
  };
  // Most refusals differ from a granted call in a single point: another command of the same
  // service, another window, a remote page, a capital letter or a trailing space. Names are
  // compared exactly, without trimming or folding case.
  const Case cases[] = {
      {"plugin:window|set_always_on_top", "main", PageOrigin::App, true},
      {"plugin:window|set_decorations", "main", PageOrigin::App, true},
      {"plugin:window|set_theme", "main", PageOrigin::App, true},
      {"plugin:window|start_dragging", "main", PageOrigin::App, true},
      {"plugin:window|internal_toggle_maximize", "main", PageOrigin::App, true},
      {"plugin:fs|read_file", "main", PageOrigin::App, true},
      {"plugin:updater|download_and_install", "main", PageOrigin::App, true},
      {"plugin:process|restart", "main", PageOrigin::App, true},
      {"plugin:window|set_fullscreen", "main", PageOrigin::App, false},
      {"plugin:window|set_size", "main", PageOrigin::App, false},
      {"plugin:fs|write_file", "main", PageOrigin::App, false},
      {"plugin:fs|read_dir", "main", PageOrigin::App, false},
      {"plugin:opener|open_path", "main", PageOrigin::App, false},
      {"plugin:opener|reveal_item_in_dir", "main", PageOrigin::App, false},
      {"plugin:webview|create_webview_window", "main", PageOrigin::App, false},
      {"plugin:webview|set_webview_zoom", "main", PageOrigin::App, false},
      {"plugin:dialog|save", "main", PageOrigin::App, false},
      {"plugin:dialog|message", "main", PageOrigin::App, false},
      {"plugin:clipboard-manager|write_image", "main", PageOrigin::App, false},
      {"plugin:shell|execute", "main", PageOrigin::App, false},
      {"plugin:window|set_always_on_top", "settings", PageOrigin::App, false},
      {"plugin:window|set_always_on_top", "Main", PageOrigin::App, false},
      {"plugin:window|set_always_on_top", "", PageOrigin::App, false},
      {"plugin:window|set_always_on_top", "main", PageOrigin::Remote, false},
      {"plugin:WINDOW|set_always_on_top", "main", PageOrigin::App, false},
      {"plugin:window|set_always_on_top ", "main", PageOrigin::App, false},
      {"plugin:", "main", PageOrigin::App, false},
  };
  for (const auto& c : cases) {
    auto r = check_permission(c.command, c.window, c.origin);
    EXPECT_EQ(r.ok(), c.allowed) << c.command << " from " << c.window;
    if (!c.allowed && !r.ok()) {
      // The message names only the command, so it reads the same whether the command, the window
      // or the origin was at fault.
      EXPECT_EQ(r.message(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// The prefix plugin: sets platform commands apart; the app's own commands do not carry it.
TEST(CheckPermission, OnlyPlatformCommandsAreChecked) {
  EXPECT_TRUE(is_platform_command("plugin:window|title"));
  EXPECT_FALSE(is_platform_command("list_boards"));
  EXPECT_FALSE(is_platform_command("save_export_file"));
}

TEST(GlobMatch, StarMatchesAnyText) {
  // A star may stand for nothing at all.
  EXPECT_TRUE(glob_match("https://*", "https://"));
  // A star also runs across slashes, and the question mark here is plain text in the address.
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a?b#c"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("https://*", "http://x"));
  // The text after a star must still be found.
  EXPECT_FALSE(glob_match("a*b", "a"));
  // The pattern has to cover the whole text, not just its beginning.
  EXPECT_FALSE(glob_match("abc", "abcd"));
}

TEST(OpenUrlScope, AllowsWebMailAndPhoneLinksOnly) {
  // No origin is given, so the default one applies, and the table admits the call. The grant is
  // kept because the URL check takes its scope from it.
  auto grant = check_permission("plugin:opener|open_url", "main");
  ASSERT_TRUE(grant.ok());
  for (const char* url : {"https://quenza.app/help", "http://localhost:3000", "mailto:a@b.c",
                          "tel:+4912345"})
    EXPECT_TRUE(check_open_url(*grant, url).ok()) << url;
  // The last three are near misses: one slash instead of two, capitals in the scheme, and a
  // leading space. The address is matched as it was given.
  for (const char* url : {"file:///etc/passwd", "quenza://localhost/index.html", "javascript:1",
                          "ftp://x", "https:/x", "HTTPS://x", " https://x"}) {
    auto r = check_open_url(*grant, url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.message(), std::string("Not allowed to open url ") + url);
  }
  // A grant without the opener's scope opens nothing.
  EXPECT_FALSE(check_open_url(Grant{}, "https://x").ok());
}

TEST(FsReadGrants, ReadsOnlyChosenOrDroppedFiles) {
  FsReadGrants grants;
  grants.grant("/home/u/Boards/mood.pur");  // chosen in the open dialog
  // Repeated slashes count as one, both here and in the path being checked, so the single-slash
  // form and the one with two leading slashes are both admitted below.
  grants.grant("/home/u/Desktop//drop.png");  // dropped on the window
  grants.grant("relative.png");             // never a grant
  // Three calls leave two grants, as the relative path was ignored.
  EXPECT_EQ(grants.size(), 2u);

  EXPECT_TRUE(check_fs_read(grants, "/home/u/Boards/mood.pur").ok());
  EXPECT_TRUE(check_fs_read(grants, "/home/u/Desktop/drop.png").ok());
  EXPECT_TRUE(check_fs_read(grants, "//home/u/Desktop/drop.png").ok());
  // A path with a dot or dot-dot part is refused even where it would lead to the granted file;
  // such parts are not resolved. A grant covers one file, so its folder and its neighbours stay
  // closed.
  for (const char* path : {"/home/u/Boards/other.pur", "/home/u/Boards", "/home/u/.ssh/id_rsa",
                           "/home/u/Boards/./mood.pur", "/home/u/Boards/../Boards/mood.pur",
                           "/home/u/Boards/mood.pur/..", "home/u/Boards/mood.pur", "/", ""}) {
    auto r = check_fs_read(grants, path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_TRUE(r.message().starts_with("forbidden path: ")) << r.message();
  }
}

}  // namespace
}  // namespace quenza::config::permissions

#include <boost/json/parse.hpp>

namespace quenza::config::permissions {
namespace {

// The dialog answers a string for one file and an array for several; other shapes grant nothing.
TEST(FsReadGrants, GrantsExactlyWhatTheOpenDialogAnswered) {
  FsReadGrants grants;
  grant_dialog_answer(grants, boost::json::parse(R"("/home/u/a.pur")"));
  // Only the string counts. The number and the object are passed over without spoiling the entry
  // beside them.
  grant_dialog_answer(grants, boost::json::parse(R"(["/home/u/b.png", 3, {"path":"/etc/passwd"}])"));
  grant_dialog_answer(grants, boost::json::parse("null"));
  grant_dialog_answer(grants, boost::json::parse(R"({"path":"/etc/shadow"})"));
  // One grant comes from the single string and one from the array.
  EXPECT_EQ(grants.size(), 2u);
  EXPECT_TRUE(grants.allows("/home/u/a.pur"));
  EXPECT_TRUE(grants.allows("/home/u/b.png"));
  EXPECT_FALSE(grants.allows("/etc/passwd"));
}

}  // namespace
}  // namespace quenza::config::permissions
