// The page's cloud commands end to end: the dispatcher, the configuration
// from the environment, the signed-in user's token and the local backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/json.hpp>

#include "app/register_handlers.h"
#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "dispatch_fakes.h"

namespace quenza::cloud {
namespace {

::quenza::testing::RecordedAnswer call(const char* command, std::string_view args) {
  // The arguments go in as JSON text, the form the page uses. EXPECT_TRUE fails when the
  // dispatcher does not take the command, and wait() then hands back the recorded answer.
  auto c = ::quenza::testing::Call::json(command, args);
  EXPECT_TRUE(app::dispatch_command(c.request));
  return c.sink->wait();
}

// Points the commands at the local backend through the environment. SetUp installs no token
// source, so a test starts signed out until it sets one.
class CloudCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& b = ::quenza::cloud::testing::backend();
    account_ = b.sign_up("commands@example.com");
    setenv("QUENZA_SUPABASE_URL", b.url().c_str(), 1);
    setenv("QUENZA_SUPABASE_ANON_KEY", b.key().c_str(), 1);
  }
  void TearDown() override {
    // An empty source means signed out. It also drops the test's lambda, which refers to the
    // fixture and to a local of the test body.
    set_access_token_source({});
    unsetenv("QUENZA_SUPABASE_URL");
    unsetenv("QUENZA_SUPABASE_ANON_KEY");
  }
  ::quenza::cloud::testing::Account account_;
};

TEST_F(CloudCommands, AccountCommandsWorkForTheSignedInUserOnly) {
  // Nobody signed in: refused before any request.
  auto signed_out = call("invoke_edge_function", R"({"functionName":"delete-my-data","method":"GET","body":null})");
  EXPECT_EQ(signed_out.kind, ::quenza::testing::RecordedAnswer::error);
  EXPECT_NE(signed_out.text.find("Not authenticated. Please sign in."), std::string::npos) << signed_out.text;
  // A refused function is refused before the token is asked for.
  bool asked = false;
  set_access_token_source([&]() -> Result<std::string> {
    asked = true;
    return account_.access_token;
  });
  auto refused = call("invoke_edge_function", R"({"functionName":"manage-team","method":"POST","body":"{}"})");
  EXPECT_EQ(refused.kind, ::quenza::testing::RecordedAnswer::error);
  EXPECT_FALSE(asked);

  auto status = call("invoke_edge_function", R"({"functionName":"delete-my-data","method":"get","body":null})");
  ASSERT_EQ(status.kind, ::quenza::testing::RecordedAnswer::json) << status.text;
  // Shows that the source is asked for an accepted function, so the false above came from the
  // refusal.
  EXPECT_TRUE(asked);
  // The answer is a JSON string that holds the function's own JSON, so it takes two parses: one
  // for the string, one for the object inside.
  auto answer = boost::json::parse(status.text);
  ASSERT_TRUE(answer.is_string());
  EXPECT_TRUE(boost::json::parse(answer.as_string()).as_object().contains("hasPendingDeletion"));

  std::string user = account_.user_id;
  auto set = call("set_account_preferences",
                  R"({"userId":")" + user + R"(","preferences":{"imageSize":{"value":320,"changedAt":5}}})");
  ASSERT_EQ(set.kind, ::quenza::testing::RecordedAnswer::json) << set.text;
  EXPECT_EQ(set.text, "null");
  auto got = call("get_account_preferences", R"({"userId":")" + user + R"("})");
  ASSERT_EQ(got.kind, ::quenza::testing::RecordedAnswer::json) << got.text;
  // Both sides are compared parsed, so key order and spacing do not matter.
  EXPECT_EQ(boost::json::parse(got.text), boost::json::parse(R"({"imageSize":{"value":320,"changedAt":5}})"));

  // The body argument is JSON text inside a JSON string, hence the double escaping. The answer is
  // an object that carries the HTTP status as a number.
  auto feedback = call("send_feedback", R"({"body":"{\"category\":\"bug\",\"message\":\"It broke when I did the thing.\",\"website\":\"\"}"})");
  ASSERT_EQ(feedback.kind, ::quenza::testing::RecordedAnswer::json) << feedback.text;
  auto reply = boost::json::parse(feedback.text).as_object();
  EXPECT_EQ(reply.at("status").as_int64(), 200) << feedback.text;
}

}  // namespace
}  // namespace quenza::cloud
