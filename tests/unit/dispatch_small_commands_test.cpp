/*
 * Sends the small commands through the program's own dispatcher and compares the JSON answers
 * exactly. A helper builds the request, dispatches it and waits for the answer, so a test can set
 * a value with one command and read it back with the next. That works because the user id and the
 * environment are shared by the whole process, and the fixtures therefore clear them around each
 * test. Some cloud settings checks call the functions behind the command directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/register_handlers.h"
#include "cloud/client/cloud_config.h"
#include "dispatch_fakes.h"
#include "json/writer.h"
#include "app/small_commands.h"
#include "data_roots/user_context.h"

namespace quenza::lib {
namespace {

using testing::Call;
using testing::RecordedAnswer;

std::string json_string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

// Uses the default registry, so the real handlers run here. The request lives only for this call;
// what lasts between two calls is process-wide state.
RecordedAnswer call(const char* command, std::string_view args) {
  Call c = Call::json(command, args);
  EXPECT_TRUE(app::dispatch_command(c.request));
  return c.sink->wait();
}

// The current user id is process-wide; every test leaves it cleared.
class SmallCommands : public ::testing::Test {
 protected:
  // ASSERT stops a test that could not begin with a cleared user id, since its results would
  // depend on what ran before.
  void SetUp() override { ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok()); }
  void TearDown() override { (void)data_roots::set_current_user_id(std::nullopt); }
};

// The environment variables point the program at a backend; unset, the
// build's own settings are in force (empty in a default build).
class CloudEnvironment : public SmallCommands {
 protected:
  void SetUp() override {
    // The base class goes first on the way in and last on the way out, so the user id is cleared
    // around the environment changes.
    SmallCommands::SetUp();
    unsetenv("QUENZA_SUPABASE_URL");
    unsetenv("QUENZA_SUPABASE_ANON_KEY");
  }
  void TearDown() override {
    unsetenv("QUENZA_SUPABASE_URL");
    unsetenv("QUENZA_SUPABASE_ANON_KEY");
    SmallCommands::TearDown();
  }
};

TEST_F(CloudEnvironment, CheckCloudConfigFollowsTheSettingsInForce) {
  // The expected texts below assume empty built-in settings. A build that has either one would
  // answer differently without being wrong, so it skips the test.
  if (!cloud::builtin_supabase_url().empty() || !cloud::builtin_supabase_publishable_key().empty())
    GTEST_SKIP() << "this build has a backend built in";
  const char* not_configured =
      R"({"isConfigured":false,"message":"Cloud sync is not configured. Set environment variables to enable.","missingConfig":["QUENZA_SUPABASE_URL environment variable not set","QUENZA_SUPABASE_ANON_KEY environment variable not set"]})";
  RecordedAnswer a = call("check_cloud_config", "{}");
  EXPECT_EQ(a.kind, RecordedAnswer::json);
  EXPECT_EQ(a.text, not_configured);

  // The last argument 1 makes setenv replace a value that is already there; the refused address
  // further down depends on that.
  setenv("QUENZA_SUPABASE_URL", "http://127.0.0.1:54321", 1);
  setenv("QUENZA_SUPABASE_ANON_KEY", "sb_publishable_abcdefghijklmnopqrstuvwxyz01234", 1);
  // The page's realtime client learns the project in force from the answer.
  EXPECT_EQ(call("check_cloud_config", "{}").text,
            R"({"isConfigured":true,"message":"Cloud sync is configured and ready","supabaseUrl":"http://127.0.0.1:54321",)"
            R"("supabasePublishableKey":"sb_publishable_abcdefghijklmnopqrstuvwxyz01234"})");

  // A variable that is set but refused is named with the reason.
  setenv("QUENZA_SUPABASE_URL", "http://backend.example.com", 1);
  // Called directly to look at the fields. The key is still set from above, so the refused address
  // is the only entry expected in the list.
  app::CloudConfigStatus refused = app::check_cloud_config();
  EXPECT_FALSE(refused.isConfigured);
  ASSERT_EQ(refused.missingConfig.size(), 1u);
  EXPECT_EQ(refused.missingConfig[0],
            "QUENZA_SUPABASE_URL is set but not used: plain http is allowed only for a loopback host (127.0.0.1, ::1, "
            "localhost)");
}

TEST_F(SmallCommands, CheckCloudConfigListsEveryMissingSettingUrlFirst) {
  struct Case {
    const char* url;
    const char* key;
    const char* json;
  };
  // The values are passed in, so the environment plays no part. Only an empty string counts as
  // missing, which is why a single blank passes as an address. These answers also lack the address
  // and key that the command adds when configured.
  const Case cases[] = {
      {"https://p.example", "k", R"({"isConfigured":true,"message":"Cloud sync is configured and ready"})"},
      {"", "k",
       R"({"isConfigured":false,"message":"Cloud sync is not configured. Set environment variables to enable.","missingConfig":["QUENZA_SUPABASE_URL environment variable not set"]})"},
      {"https://p.example", "",
       R"({"isConfigured":false,"message":"Cloud sync is not configured. Set environment variables to enable.","missingConfig":["QUENZA_SUPABASE_ANON_KEY environment variable not set"]})"},
      {"", "",
       R"({"isConfigured":false,"message":"Cloud sync is not configured. Set environment variables to enable.","missingConfig":["QUENZA_SUPABASE_URL environment variable not set","QUENZA_SUPABASE_ANON_KEY environment variable not set"]})"},
      {" ", "k", R"({"isConfigured":true,"message":"Cloud sync is configured and ready"})"},  // nothing trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(app::to_compact_json(app::check_cloud_config_values(c.url, c.key)), c.json);
}

TEST_F(SmallCommands, UserContextIsLocalUntilSetAndBackToLocalWhenCleared) {
  EXPECT_EQ(call("get_user_context", "{}").text, R"("local")");
  EXPECT_EQ(call("set_user_context", R"({"userId":"user_42"})").text, "null");
  EXPECT_EQ(call("get_user_context", "{}").text, R"("user_42")");
  // Four ways to clear: no key, an explicit null, and two payloads that are not objects at all.
  // The last two count as an absent argument, not as an error.
  for (const char* cleared : {"{}", R"({"userId":null})", "[1,2]", R"("just a string")"}) {
    // Each round sets an id first; otherwise the later rounds would start from "local" and prove
    // nothing.
    ASSERT_EQ(call("set_user_context", R"({"userId":"someone"})").text, "null");
    EXPECT_EQ(call("set_user_context", cleared).text, "null") << cleared;
    EXPECT_EQ(call("get_user_context", "{}").text, R"("local")") << cleared;
  }
}

TEST_F(SmallCommands, AnInvalidUserIdIsRefusedAndKeepsThePreviousOne) {
  ASSERT_EQ(call("set_user_context", R"({"userId":"keep-me"})").text, "null");
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"userId":""})", "User ID cannot be empty"},
      {R"({"userId":"has blank"})", "User ID contains invalid characters"},
      {R"({"userId":"-__-"})", "User ID must contain at least one alphanumeric character"},
      {R"({"userId":"a\u0000b"})", "User ID cannot contain null bytes"},
      {R"({"userId":7})", "invalid args `userId` for command `set_user_context`: invalid type: integer `7`, "
                          "expected a string"},
  };
  for (const auto& c : cases) {
    RecordedAnswer a = call("set_user_context", c.args);
    EXPECT_EQ(a.kind, RecordedAnswer::error) << c.args;
    EXPECT_EQ(a.text, json_string(c.error)) << c.args;
    // Read back after each refusal, so a case that overwrites the id is noticed at once and not at
    // the end of the loop.
    EXPECT_EQ(call("get_user_context", "{}").text, R"("keep-me")");
  }
}

TEST_F(SmallCommands, BackButtonTakesOnlyABoolean) {
  EXPECT_EQ(call("set_back_button_active", R"({"active":true})").text, "null");
  EXPECT_EQ(call("set_back_button_active", R"({"active":false})").text, "null");
  EXPECT_EQ(call("set_back_button_active", R"({"active":"true"})").kind, RecordedAnswer::error);
  // Null is refused here, unlike for userId, because this argument is not optional.
  EXPECT_EQ(call("set_back_button_active", R"({"active":null})").kind, RecordedAnswer::error);
}

}  // namespace
}  // namespace quenza::lib
