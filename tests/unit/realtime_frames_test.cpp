// A realtime socket's frames before they meet the network: the writer's
// ordering rules as a state machine, the token swap, and the events' form on
// the page's channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/realtime_socket/frame_order.h"
#include "cloud/realtime_socket/socket_events.h"
#include "cloud/realtime_socket/token_swap.h"

using namespace quenza::cloud::realtime;

namespace {

// These tests feed sequence numbers, token frames and socket events straight into the functions
// under test, with no socket or thread in between. The ordering tests wrap strings with text,
// offer them to a FrameOrder, report refusals through a RefusedSeqs, and then let drain collect
// what is due and compare it with the expected wire order. One FrameOrder lives through all steps
// of a case, so each step builds on what the earlier ones left waiting. The token and event tests
// are tables of input and exact expected output.
OutgoingMessage text(std::string t) { return {OutgoingMessage::Text{std::move(t)}}; }

// One step of a run: frames offered (seq, text), numbers refused by the send
// command, then everything that is due is drained; expected on the wire.
struct Step {
  std::vector<std::pair<std::uint64_t, std::string>> offered;
  // Applied after this step's frames are offered, so a refusal can release frames that are already
  // waiting.
  std::vector<std::uint64_t> refused;
  std::vector<std::string> sent;
  // The number the order waits for once the step is drained; it stays at 0 while frame 0 is
  // neither offered nor refused.
  std::uint64_t next_seq;
};

// Gives up a hopeless gap first, since the loop stops at the first missing number. Pruning comes
// last, when the loop has moved past the refused numbers and they are no longer needed.
std::vector<std::string> drain(FrameOrder& order, RefusedSeqs& refused) {
  std::vector<std::string> out;
  order.skip_ahead();
  while (auto due = order.next_due(refused)) out.push_back(std::get<OutgoingMessage::Text>(due->second.content).text);
  order.prune(refused);
  return out;
}

TEST(RealtimeFrameOrder, FramesGoOutBySequenceNumberPastRefusedOnes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"queued 2, 0, 1", {{{{2, "c"}}, {}, {}, 0}, {{{0, "a"}}, {}, {"a"}, 1}, {{{1, "b"}}, {}, {"b", "c"}, 3}}},
      {"0 refused, 1 and 2 queued", {{{{1, "b"}, {2, "c"}}, {0}, {"b", "c"}, 3}}},
      {"refused after its successors arrived", {{{{2, "c"}, {1, "b"}}, {}, {}, 0}, {{}, {0}, {"b", "c"}, 3}}},
      {"a duplicate of a sent frame is dropped", {{{{0, "a"}}, {}, {"a"}, 1}, {{{0, "again"}}, {}, {}, 1}}},
      {"a frame still waiting is replaced", {{{{1, "old"}, {1, "new"}}, {}, {}, 0}, {{{0, "a"}}, {}, {"a", "new"}, 2}}},
  };
  // In the first case frame 2 waits alone, so nothing goes out and the next number stays 0. Frame
  // 0 then goes at once, and frame 1 releases both itself and the waiting 2, which leaves 3 as the
  // next number.
  for (const auto& c : cases) {
    FrameOrder order;
    RefusedSeqs refused;
    int k = 0;
    for (const auto& s : c.steps) {
      for (const auto& [seq, t] : s.offered) order.offer(seq, text(t));
      for (auto seq : s.refused) refused.add(seq);
      EXPECT_EQ(drain(order, refused), s.sent) << c.name << ", step " << k;
      EXPECT_EQ(order.next_seq(), s.next_seq) << c.name << ", step " << k;
      ++k;
    }
    EXPECT_TRUE(refused.seqs.empty()) << c.name << ": refused numbers passed are forgotten";
  }
}

TEST(RealtimeFrameOrder, ANumberThatNeverComesIsGivenUpWhenMoreThan256Wait) {
  FrameOrder order;
  RefusedSeqs refused;
  // Sends 0 to 4, so the order now waits for 5.
  for (std::uint64_t k = 0; k < 5; ++k) order.offer(k, text(std::to_string(k)));
  EXPECT_EQ(drain(order, refused).size(), 5u);
  // Numbers 6 to 261 are 256 frames, all held back by the missing 5.
  for (std::uint64_t k = 6; k < 262; ++k) order.offer(k, text(std::to_string(k)));
  EXPECT_FALSE(order.skip_ahead()) << "256 waiting is still within the limit";
  order.offer(262, text("262"));
  auto skipped = order.skip_ahead();
  ASSERT_TRUE(skipped);
  // The pair holds the number given up and the one the order goes on with.
  EXPECT_EQ(*skipped, std::make_pair(std::uint64_t{5}, std::uint64_t{6}));
  auto sent = drain(order, refused);
  // 6 to 262 inclusive makes 257 frames, all released by giving up the single number 5.
  ASSERT_EQ(sent.size(), 257u);
  EXPECT_EQ(sent.front(), "6");
  EXPECT_EQ(sent.back(), "262");
  // The late frame 5 is a duplicate now.
  EXPECT_EQ(order.offer(5, text("5")), FrameOrder::Offered::duplicate);
}

TEST(RealtimeFrameOrder, TheRefusedSetHoldsAtMost4096Numbers) {
  RefusedSeqs refused;
  for (std::uint64_t k = 0; k < kRefusedLimit; ++k) EXPECT_TRUE(refused.add(k));
  // 99999 is not in the set yet, so only the size limit can turn it away.
  EXPECT_FALSE(refused.add(99999));
  EXPECT_EQ(refused.seqs.size(), kRefusedLimit);
}

TEST(RealtimeTokenSwap, OnlyJoinAndTokenFramesWithAPlaceholderGetTheToken) {
  const std::string ph = std::string(kPlaceholderTokenPrefix) + "3";
  struct Case {
    std::string frame;
    std::optional<std::string> sent;  // nothing: sent unchanged
  } cases[] = {
      {R"(["1","1","realtime:b","phx_join",{"config":{"z":1,"a":2},"access_token":")" + ph + R"(","version":"2"}])",
       R"(["1","1","realtime:b","phx_join",{"access_token":"REAL","config":{"a":2,"z":1},"version":"2"}])"},
      {R"({"topic":"realtime:b","ref":"2","event":"access_token","payload":{"access_token":")" + ph + R"("}})",
       R"({"event":"access_token","payload":{"access_token":"REAL"},"ref":"2","topic":"realtime:b"})"},
      {R"(["1","1","realtime:b","phx_leave",{"access_token":")" + ph + R"("}])", std::nullopt},
      {R"(["1","1","realtime:b","phx_join",{"access_token":"quenza-rt-token-re"}])", std::nullopt},
      {R"(["1","1","realtime:b","phx_join",{"access_token":"eyJhbGciOi.something.long"}])", std::nullopt},
      {R"(["1","1","realtime:b","phx_join",{"access_token":42}])", std::nullopt},
      {R"(["1","realtime:b","phx_join",{"access_token":")" + ph + R"("}])", std::nullopt},
      {R"({"event":"phx_join","payload":{"access_token":")" + ph + R"(")", std::nullopt},
      {R"(["1","1","phoenix","heartbeat",{}])", std::nullopt},
  };
  // A replaced frame is written anew with its keys in alphabetical order, which is why "z" and "a"
  // change places in the first row. The unchanged rows include another event, a token that is only
  // part of the prefix, a number as token, an array with one element too few and JSON that breaks
  // off.
  for (const auto& c : cases) {
    EXPECT_EQ(with_token(c.frame, "REAL"), c.sent) << c.frame;
    // The quick check must agree with the replacement on every row, in both directions.
    EXPECT_EQ(carries_token_placeholder(c.frame), c.sent.has_value()) << c.frame;
  }
}

TEST(RealtimeSocketEvents, TheirFormOnThePagesChannel) {
  struct Case {
    RealtimeSocketEvent event;
    std::string json;
  } cases[] = {
      {{RealtimeSocketEvent::Text{""}}, R"({"type":"Text","data":""})"},
      {{RealtimeSocketEvent::Text{"[\"a\"]"}}, R"({"type":"Text","data":"[\"a\"]"})"},
      {{RealtimeSocketEvent::Binary{{1, 2, 3}}}, R"({"type":"Binary","data":[1,2,3]})"},
      {{RealtimeSocketEvent::Close{CloseDetails{4000, "bye"}}}, R"({"type":"Close","data":{"code":4000,"reason":"bye"}})"},
      {{RealtimeSocketEvent::Close{CloseDetails{1000, ""}}}, R"({"type":"Close","data":{"code":1000,"reason":""}})"},
      {{RealtimeSocketEvent::Close{}}, R"({"type":"Close","data":null})"},
      {{RealtimeSocketEvent::Error{"no \"token\"\n"}}, R"({"type":"Error","data":"no \"token\"\n"})"},
  };
  // A close without details becomes null, while one with a code and an empty reason keeps both
  // fields, so the page can tell the two apart.
  for (const auto& c : cases) EXPECT_EQ(event_json(c.event), c.json);
}

}  // namespace
