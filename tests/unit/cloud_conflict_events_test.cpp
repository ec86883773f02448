// The conflicts of a sync whose answer nobody reads reach the page by event.
#include <gtest/gtest.h>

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
