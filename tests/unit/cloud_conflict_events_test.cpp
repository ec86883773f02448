// The conflicts of a sync whose answer nobody reads reach the page by event.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cloud/sync/conflicts/conflict_events.h"

using namespace quenza::cloud::sync;

TEST(ConflictEvents, TellTheConflictsInTheirSyncResultFormAndNothingWhenThereAreNone) {
  SyncConflict a;
  a.boardId = "a";
  a.boardName = "Plans";
  a.conflictCopyId = "copy-a";
  SyncConflict b;
  b.boardId = "b";
  b.type = "deleted_remotely";
  std::vector<std::pair<std::string, std::string>> sent;
  EventSink emit = [&](std::string_view name, std::string payload) { sent.emplace_back(name, std::move(payload)); };

  emit_sync_conflicts(emit, {});
  EXPECT_TRUE(sent.empty());
  emit_sync_conflicts(emit, {a, b});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "sync-conflicts");
  EXPECT_EQ(sent[0].second,
            "{\"conflicts\":[" + serialize_sync_conflict(a) + "," + serialize_sync_conflict(b) + "]}");
  emit_sync_conflicts({}, {a});  // no page: nothing to do, nothing thrown
}

// The page reads both events' payloads as JSON; their texts stay as they were
// when each was put together by hand.
TEST(SyncEventPayloads, ToTheByte) {
  EXPECT_EQ(sync_conflicts_payload({}), R"({"conflicts":[]})");

  struct Case {
    std::string_view phase;
    std::uint64_t current, total;
    std::optional<std::string> item;
    std::string_view text;
  } cases[] = {
      {"pull", 0, 0, std::nullopt, R"({"phase":"pull","current":0,"total":0})"},
      {"push", 3, 18446744073709551615ull, std::string("Board \"Plans\"\n\x01\xc3\xa9"),
       "{\"phase\":\"push\",\"current\":3,\"total\":18446744073709551615,"
       "\"currentItem\":\"Board \\\"Plans\\\"\\n\\u0001\xc3\xa9\"}"},
      {"", 1, 2, std::string(), R"({"phase":"","current":1,"total":2,"currentItem":""})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sync_progress_payload(c.phase, c.current, c.total, c.item), c.text) << c.text;
}
