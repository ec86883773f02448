// The shell's responder and channel, as the dispatcher relies on them.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fakes.h"
#include "shell_api/channel.h"

namespace quenza::shell {
namespace {

using quenza::testing::FakeApp;
using quenza::testing::FakeSink;
using quenza::testing::RecordedAnswer;

// Eight threads share one responder, odd ones answering with JSON and even ones with an error.
// Whichever comes first wins and the rest must have no effect, so the test checks the count and
// not the kind.
TEST(CommandResponderTest, AnswersExactlyOnceEvenWhenThreadsRace) {
  auto sink = std::make_shared<FakeSink>();
  {
    auto responder = std::make_shared<CommandResponder>(sink);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([responder, i] {
        if (i % 2)
          responder->answer_json("1");
        else
          responder->answer_error("no");
      });
    // Joining first means that all eight attempts are over before the state is checked, and that
    // no thread still uses the responder when the block ends.
    for (auto& t : threads) t.join();
    EXPECT_TRUE(responder->answered());
  }
  EXPECT_EQ(sink->count(), 1u);  // and nothing more when it goes away
}

TEST(CommandResponderTest, AnUnansweredRequestIsAnsweredWithAnErrorWhenDropped) {
  auto sink = std::make_shared<FakeSink>();
  { CommandResponder responder(sink); }
  ASSERT_EQ(sink->count(), 1u);
  RecordedAnswer a = sink->wait();
  EXPECT_EQ(a.kind, RecordedAnswer::error);
  EXPECT_EQ(a.text, R"("command ended without an answer")");
}

TEST(CommandResponderTest, ErrorMessagesAreJsonStrings) {
  auto sink = std::make_shared<FakeSink>();
  CommandResponder responder(sink);
  // Quote, backslash and newline must each come out escaped; left raw, they would make the answer
  // invalid JSON.
  responder.answer_error("quote \" backslash \\ line\n");
  EXPECT_EQ(sink->wait().text, R"("quote \" backslash \\ line\n")");
}

TEST(HeadersTest, NamesMatchInAnyCaseAndALaterValueReplaces) {
  Headers h;
  h.set("X-Image-Id", "a");
  h.set("x-image-id", "b");
  // The pointer is checked with ASSERT because the next line dereferences it.
  ASSERT_NE(h.find("X-IMAGE-ID"), nullptr);
  EXPECT_EQ(*h.find("x-image-id"), "b");
  EXPECT_EQ(h.entries().size(), 1u);
  EXPECT_EQ(h.find("x-export-path"), nullptr);
}

TEST(ShellChannelReference, OnlyTheShellsFormWithAnUnsigned32BitId) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  // An empty optional means refused. 4294967295 is the largest 32-bit id and 4294967296 is one too
  // many; it must be refused, not wrapped round to 0. The twenty-digit case overflows even 64
  // bits. The prefix is matched exactly, including case and leading blanks.
  const Case cases[] = {
      {"__CHANNEL__:0", 0u},          {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", {}}, {"__CHANNEL__:", {}},
      {"__CHANNEL__:-1", {}},         {"__CHANNEL__:1a", {}},
      {"__channel__:1", {}},          {" __CHANNEL__:1", {}},
      {"__CHANNEL__:99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Channel::parse_reference(c.text), c.id) << c.text;
}

TEST(ShellChannel, MessagesAreNumberedFromZeroAndTheEndCarriesTheCount) {
  auto app = std::make_shared<FakeApp>();
  // 3 is the webview and 11 the channel id; both must come back in each recorded message.
  Channel channel(app, 3, 11);
  Channel copy = channel;  // copies share the numbering
  channel.send("\"a\"");
  copy.send("\"b\"");
  channel.close();
  ASSERT_EQ(app->channel_messages.size(), 3u);
  EXPECT_EQ(app->channel_messages[0].index, 0u);
  EXPECT_EQ(app->channel_messages[1].index, 1u);
  EXPECT_EQ(app->channel_messages[1].message, "\"b\"");
  // The end marker takes the next number, 2, which equals the count of messages sent. A receiver
  // can tell from it whether earlier messages are still to come.
  EXPECT_EQ(app->channel_messages[2].index, 2u);
  EXPECT_TRUE(app->channel_messages[2].end);
  EXPECT_EQ(app->channel_messages[2].webview, 3u);
  EXPECT_EQ(app->channel_messages[2].channel, 11u);
}

}  // namespace
}  // namespace quenza::shell
