// sync-state.json: its exact written forms, what the reader accepts and
// refuses (a refused file stays as it was), and concurrent writers under its
// lock losing nothing.
#include <thread>

#include "app/register_handlers.h"
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage/sync_state.h"
#include "storage/sync_state_commands.h"
#include "storage_test_support.h"
#include "data_roots/user_context.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

namespace {

class SyncStateTest : public StorageTest {
 protected:
  fs::path path() { return local() / "sync-state.json"; }
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(local());
  }
};

// Loading is what creates the file. The ID has the 36-character UUID form, 32 lowercase hex digits
// and 4 hyphens; index 14 is the first digit of the third group (8 + 1 + 4 + 1 characters before
// it), which holds the version, here 4.
TEST_F(SyncStateTest, AMissingFileIsCreatedWithANewDeviceId) {
  auto s = load_sync_state(path());
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(s->deviceId.size(), 36u);
  EXPECT_EQ(s->deviceId[14], '4');
  for (char ch : s->deviceId) EXPECT_TRUE(ch == '-' || std::isdigit(ch) || (ch >= 'a' && ch <= 'f'));
  // Unset optional fields and empty collections are left out, except pendingOperations, which is
  // written even when empty. The text ends at the brace, with no newline.
  EXPECT_EQ(slurp(path()), "{\n  \"deviceId\": \"" + s->deviceId +
                               "\",\n  \"pendingOperations\": [],\n"
                               "  \"autoDeleteOrphanedBoards\": false,\n"
                               "  \"boardOrderAdopted\": false\n}");
  EXPECT_EQ(load_sync_state(path())->deviceId, s->deviceId) << "read again, not renewed";
}

TEST_F(SyncStateTest, GoldenFullForm) {
  SyncState s;
  s.userId = "u1";
  s.deviceId = "d";
  s.lastSyncAt = "2026-01-02T03:04:05+00:00";
  // The first operation has no board ID, so its boardId key is absent from the golden text; the
  // second has one and shows the key last.
  s.pendingOperations = {{"delete", "board", "c1", "2026-01-01T00:00:00.5+00:00", std::nullopt},
                         {"update", "element", "e1", "2026-01-01T00:00:01+00:00", "b1"}};
  s.autoDeleteOrphanedBoards = true;
  s.lastPullWatermark = "2026-01-02T00:00:00+00:00";
  // Lists keep their given order (z before a), while the count maps below come out sorted by key,
  // whatever order they are filled in.
  s.cloudDetachedBoardIds = {"z", "a"};
  // 4294967295 is the largest 32-bit unsigned value and has to survive the round trip exactly.
  s.boardMetadataFailureCounts = {{"b", 2}, {"a", 4294967295u}};
  s.boardMetadataUnparseableCounts = {{"c", 0}};
  s.pendingBoardMetadataRefresh = {{"d", 1}};
  s.quarantinedBoardIds = {"q"};
  s.boardOrderAdopted = true;
  const std::string golden = R"({
  "userId": "u1",
  "deviceId": "d",
  "lastSyncAt": "2026-01-02T03:04:05+00:00",
  "pendingOperations": [
    {
      "operationType": "delete",
      "targetType": "board",
      "targetId": "c1",
      "queuedAt": "2026-01-01T00:00:00.5+00:00"
    },
    {
      "operationType": "update",
      "targetType": "element",
      "targetId": "e1",
      "queuedAt": "2026-01-01T00:00:01+00:00",
      "boardId": "b1"
    }
  ],
  "autoDeleteOrphanedBoards": true,
  "lastPullWatermark": "2026-01-02T00:00:00+00:00",
  "cloudDetachedBoardIds": [
    "z",
    "a"
  ],
  "boardMetadataFailureCounts": {
    "a": 4294967295,
    "b": 2
  },
  "boardMetadataUnparseableCounts": {
    "c": 0
  },
  "pendingBoardMetadataRefresh": {
    "d": 1
  },
  "quarantinedBoardIds": [
    "q"
  ],
  "boardOrderAdopted": true
})";
  // Text and value are compared in both directions, so a field dropped by the writer or by the
  // reader fails here.
  EXPECT_EQ(serialize_sync_state(s), golden);
  auto back = parse_sync_state(golden);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, s);
}

TEST_F(SyncStateTest, ReaderDefaultsNullsAndUnknownKeys) {
  auto only = parse_sync_state(R"(  {"deviceId":"d"}  )");
  ASSERT_TRUE(only.ok());
  SyncState expected;
  expected.deviceId = "d";
  EXPECT_EQ(*only, expected);

  // Null counts as absent for the optional fields, and unknown keys are accepted both at the top
  // level and inside an operation.
  spit(path(), R"({"userId":null,"deviceId":"d","lastSyncAt":null,"lastPullWatermark":null,
    "extra":[1,2],"pendingOperations":[{"operationType":"x","targetType":"y","targetId":"t",
    "queuedAt":"q","boardId":null,"more":1}],"boardMetadataFailureCounts":{"z":1,"a":2}})");
  {
    // The lock is held from the read through the write, so no other holder can change the file in
    // between; the block ends its hold before the checks.
    auto lock = lock_sync_state();
    auto s = read_sync_state(path());
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(s->pendingOperations[0].boardId, std::nullopt);
    ASSERT_TRUE(write_sync_state(path(), *s).ok());
  }
  std::string written = slurp(path());
  // Unknown keys do not survive a rewrite, and a field read as null is left out rather than
  // written back as null.
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("null"), std::string::npos);
  EXPECT_EQ(written.find("userId"), std::string::npos);
  EXPECT_LT(written.find("\"a\": 2"), written.find("\"z\": 1"));
}

TEST_F(SyncStateTest, RefusedFilesStayAsTheyWere) {
  // The texts cover empty input, a missing deviceId, trailing text, repeated keys at both levels,
  // counts that are one past the 32-bit limit, negative or fractional, and an operation lacking
  // required fields.
  for (std::string text : {"", "{}", "{\"deviceId\":\"d\"} x", "{\"deviceId\":\"d\",\"deviceId\":\"e\"}",
                           R"({"deviceId":"d","boardMetadataFailureCounts":{"a":4294967296}})",
                           R"({"deviceId":"d","pendingBoardMetadataRefresh":{"a":-1}})",
                           R"({"deviceId":"d","boardMetadataUnparseableCounts":{"a":1.5}})",
                           R"({"deviceId":"d","boardMetadataFailureCounts":{"a":1,"a":2}})",
                           R"({"deviceId":"d","pendingOperations":[{"operationType":"x"}]})"}) {
    spit(path(), text);
    auto s = load_sync_state(path());
    ASSERT_FALSE(s.ok()) << text;
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // parser's detail open.
    EXPECT_EQ(s.message().rfind("Failed to parse sync-state.json: ", 0), 0u) << s.message();
    // Only a missing file may be filled with a new state; replacing a refused one would lose its
    // device ID and queued operations.
    EXPECT_EQ(slurp(path()), text);
  }
  fs::remove(path());
  // A folder in the file's place is a read error, not a missing file and not a parse error.
  fs::create_directories(path());
  auto folder = load_sync_state(path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.message().rfind("Failed to read sync-state.json: ", 0), 0u) << folder.message();
}

TEST_F(SyncStateTest, QueueChecksAndConcurrentQueuingLosesNothing) {
  auto r = roots();
  struct Case {
    QueuedOperationRequest request;
    std::string message;
  };
  // The first request has a bad operation type and a bad target type and gets the message for the
  // former, so that check comes first. Matching is case-sensitive.
  for (const Case& c : {Case{{"Create", "elements", "t", {}}, "Invalid operation type: Create"},
                        Case{{"create", "elements", "t", {}}, "Invalid target type: elements"},
                        Case{{"create", "board", "", {}}, "target ID cannot be empty"},
                        Case{{"create", "board", "a/b", {}}, "Invalid target ID format"},
                        Case{{"create", "board", "t", "x y"}, "Invalid board ID format"}}) {
    EXPECT_EQ(queue_sync_operation(r, c.request).message(), c.message);
  }
  EXPECT_FALSE(fs::exists(path())) << "a refused request creates no file";

  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto id = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(queue_sync_operation(r, {"update", "element", id, "b1"}).ok());
        // Runs at i = 0, 10 and 20 in each thread. This other kind of update rewrites the same
        // file, so it would drop operations if it saved a state read before another thread's
        // write. The flag's final value depends on timing and is not checked.
        if (i % 10 == 0) { EXPECT_TRUE(set_auto_delete_orphaned_boards(r, t % 2 == 0).ok()); }
      }
    });
  for (auto& th : threads) th.join();
  auto s = load_sync_state(path()).value();
  // 8 threads times 25 operations gives 200.
  ASSERT_EQ(s.pendingOperations.size(), std::size_t(kThreads * kEach));
  // Distinct IDs are counted too, since one lost and one doubled operation would still add up to
  // 200.
  std::set<std::string> ids;
  for (const auto& op : s.pendingOperations) ids.insert(op.targetId);
  EXPECT_EQ(ids.size(), std::size_t(kThreads * kEach));
  EXPECT_EQ(s.pendingOperations[0].boardId, "b1");

  ASSERT_TRUE(clear_pending_operations(r).ok());
  EXPECT_TRUE(load_sync_state(path())->pendingOperations.empty());
}

// Answers the test's own folder as the data folder, so dispatched commands and direct reads
// through path() meet the same file.
class DataDirApp : public quenza::testing::FakeApp {
 public:
  explicit DataDirApp(fs::path dir) : dir_(std::move(dir)) {}
  Result<fs::path> app_data_dir() override { return dir_; }

 private:
  fs::path dir_;
};

TEST_F(SyncStateTest, CommandsWorkOnTheCurrentRoot) {
  // With no user set, the commands use the root that path() points into; the direct reads below
  // rely on that.
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  auto app = std::make_shared<DataDirApp>(app_dir);
  // Sends one command through the dispatcher and returns the answer's JSON text as the page would
  // get it.
  auto run = [&](const std::string& command, const std::string& args) {
    quenza::testing::Call call = quenza::testing::Call::json(command, args);
    call.request.app = app;
    EXPECT_TRUE(app::dispatch_command(call.request));
    return call.sink->wait().text;
  };
  std::string state = run("get_sync_state", "{}");
  // The answer is compact JSON, unlike the indented form in the file.
  EXPECT_EQ(state.rfind("{\"deviceId\":\"", 0), 0u) << state;
  EXPECT_NE(state.find("\"pendingOperations\":[],\"autoDeleteOrphanedBoards\":false"),
            std::string::npos);
  EXPECT_EQ(run("set_auto_delete_orphaned_boards", R"({"enabled":true})"), "null");
  EXPECT_EQ(run("get_auto_delete_orphaned_boards", "{}"), "true");
  EXPECT_EQ(run("queue_sync_operation",
                R"({"operationType":"delete","targetType":"board","targetId":"b","boardId":null})"),
            "null");
  // The flag was set to true under the first root; u9 has its own state, so the default shows.
  ASSERT_TRUE(data_roots::set_current_user_id("u9").ok());
  EXPECT_EQ(run("get_auto_delete_orphaned_boards", "{}"), "false") << "another root";
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  // Back on the first root, the operation queued before the switch is still there.
  EXPECT_EQ(load_sync_state(path())->pendingOperations.size(), 1u);
  spit(path(), "{");
  // The error answer is a JSON string, hence the quote before the message.
  EXPECT_EQ(run("clear_pending_operations", "{}").rfind("\"Failed to parse sync-state.json: ", 0),
            0u);
  // Even clearing does not overwrite a file that cannot be parsed.
  EXPECT_EQ(slurp(path()), "{");
}

}  // namespace
