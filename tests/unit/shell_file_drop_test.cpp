// What a drop of files on the window does before the page hears of it: read
// grants of exactly the dropped paths, then the drag events.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "config/permissions/check.h"
#include "shell/file_drop_report.h"
#include "shell_test_support.h"

namespace quenza::shell {
namespace {

using shell_testing::FakeShellApp;

TEST(FileDropReport, GrantsReadsOfExactlyTheDroppedPathsThenAnnouncesTheDrop) {
  auto app = std::make_shared<FakeShellApp>();
  auto grants = std::make_shared<config::permissions::FsReadGrants>();
  ASSERT_TRUE(app->state().manage(grants));

  report_file_drop(*app, {"/tmp/drop/a.png", "/tmp/drop/b.pur", "https://example.com/c.png"}, 40, 7, true);
  ASSERT_EQ(app->emitted.size(), 2u);
  EXPECT_EQ(app->emitted[0].first, "quenza://drag-enter");
  EXPECT_EQ(app->emitted[1].first, "quenza://drag-drop");
  EXPECT_EQ(boost::json::parse(app->emitted[1].second),
            boost::json::parse(R"({"paths":["/tmp/drop/a.png","/tmp/drop/b.pur","https://example.com/c.png"],)"
                               R"("position":{"x":40,"y":7}})"));
  // A web address is passed on for the page to refuse, never granted.
  EXPECT_EQ(grants->size(), 2u);
  for (const char* path : {"/tmp/drop/a.png", "/tmp/drop//b.pur"})
    EXPECT_TRUE(config::permissions::check_fs_read(*grants, path).ok()) << path;
  for (const char* path : {"/tmp/drop/c.png", "/tmp/drop", "/tmp/drop/x/../a.png", "https://example.com/c.png"})
    EXPECT_FALSE(config::permissions::check_fs_read(*grants, path).ok()) << path;

  // A drop whose drag was announced sends only the drop.
  report_file_drop(*app, {"/tmp/drop/d.png"}, 0, 0, false);
  ASSERT_EQ(app->emitted.size(), 3u);
  EXPECT_EQ(app->emitted[2].first, "quenza://drag-drop");
  EXPECT_EQ(boost::json::parse(drag_payload(nullptr, 3, 4)), boost::json::parse(R"({"position":{"x":3,"y":4}})"));
}

}  // namespace
}  // namespace quenza::shell
