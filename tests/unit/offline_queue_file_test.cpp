// offline_queue.json: its written form, what the reader refuses, the
// flush before the rename, and the lock that a fault poisons.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "offline_queue/queue_file.h"
#include "files/atomic_write.h"
#include "json/json.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::offline_queue;

namespace {

// Tests the queue file directly, without the dispatcher, and uses hooks in the save to watch or
// break single steps.
class OfflineQueueFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(local());
  }
  // The hooks outlive a test, and some refer to its local variables. They are cleared here, and
  // not at the end of each test, because a failed ASSERT leaves the test early.
  void TearDown() override {
    set_flush_for_test({});
    set_fail_before_rename_for_test(false);
    StorageTest::TearDown();
  }
  fs::path path() { return local() / "offline_queue.json"; }
};

TEST_F(OfflineQueueFileTest, WrittenFormAndRoundTrip) {
  // The first record leaves out elementId, retryCount and status, and has a null lastError and an
  // unknown key. The second has every field set.
  spit(path(), R"({"operations":[{"id":"i1","operationType":"update_element","boardId":"b",
    "data":{"b":1,"a":[true,null]},"createdAt":"c","lastError":null,"extra":5},
    {"id":"i2","operationType":"delete_image","boardId":"b","elementId":"e","data":null,
    "createdAt":"c","retryCount":2,"status":"failed","lastError":"x","nextRetryAt":"n"}],
    "lastModified":"m","unknown":1})");
  auto q = load_offline_queue(roots());
  ASSERT_TRUE(q.ok()) << q.message();
  // The file names no version, so the reader fills in the default.
  EXPECT_EQ(q->version, "1.0.0");
  EXPECT_EQ(q->operations[0].status, OfflineOperationStatus::Pending);
  ASSERT_TRUE(save_offline_queue(roots(), *q).ok());
  // The saved form is indented by two spaces and sorts the keys inside data. An absent elementId
  // is written as null, but an absent lastError or nextRetryAt is left out. Unknown keys are
  // dropped.
  EXPECT_EQ(slurp(path()), R"({
  "version": "1.0.0",
  "operations": [
    {
      "id": "i1",
      "operationType": "update_element",
      "boardId": "b",
      "elementId": null,
      "data": {
        "a": [
          true,
          null
        ],
        "b": 1
      },
      "createdAt": "c",
      "retryCount": 0,
      "status": "pending"
    },
    {
      "id": "i2",
      "operationType": "delete_image",
      "boardId": "b",
      "elementId": "e",
      "data": null,
      "createdAt": "c",
      "retryCount": 2,
      "status": "failed",
      "lastError": "x",
      "nextRetryAt": "n"
    }
  ],
  "lastModified": "m"
})");
  // Reading the saved form gives an equal queue, so the defaults written out change nothing.
  EXPECT_EQ(*load_offline_queue(roots()), *q);
  // The compact form has no spaces but starts with the same keys; the expected text is 42
  // characters long.
  EXPECT_EQ(serialize_operations_compact({q->operations[1]}).substr(0, 42),
            R"([{"id":"i2","operationType":"delete_image")");
}

TEST_F(OfflineQueueFileTest, MissingFileIsTheDefaultAndRefusedFilesStay) {
  auto q = load_offline_queue(roots());
  ASSERT_TRUE(q.ok());
  EXPECT_TRUE(q->operations.empty());
  // Loading only answers a default queue; it does not create the file.
  EXPECT_FALSE(fs::exists(path()));
  // The record is left open here so that each case below can add the field that spoils it.
  const std::string op_head = R"({"operations":[{"id":"i","boardId":"b","data":1,"createdAt":"c",)";
  // In order: an empty file, no lastModified, an unknown type, a status with a capital, a count
  // above 2147483647, the largest signed 32-bit number, and boardId given twice in one record.
  for (std::string text :
       {std::string(""), std::string(R"({"operations":[]})"),
        op_head + R"("operationType":"move_board"}],"lastModified":"m"})",
        op_head + R"("operationType":"update_board","status":"Pending"}],"lastModified":"m"})",
        op_head + R"("operationType":"update_board","retryCount":3000000000}],"lastModified":"m"})",
        op_head + R"("operationType":"update_board","boardId":"x"}],"lastModified":"m"})"}) {
    spit(path(), text);
    auto r = load_offline_queue(roots());
    ASSERT_FALSE(r.ok()) << text;
    // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
    // parser's own detail open.
    EXPECT_EQ(r.message().rfind("Failed to parse offline queue: ", 0), 0u) << r.message();
    EXPECT_EQ(slurp(path()), text);
  }
}

TEST_F(OfflineQueueFileTest, TheTemporaryFileIsFlushedWithItsWholeContentBeforeTheRename) {
  OfflineQueue q = default_offline_queue();
  q.operations.push_back({"i", OfflineOperationType::CreateBoard, "b", std::nullopt,
                          boost::json::value(1), "c"});
  std::vector<std::pair<std::uint64_t, bool>> flushes;  // (size at flush, target existed)
  // The hook stands in for the flush: it notes the state at that moment and then does the real
  // fsync, so the save goes on as usual.
  set_flush_for_test([&](int fd) {
    struct stat st;
    ::fstat(fd, &st);
    flushes.emplace_back(st.st_size, fs::exists(path()));
    return ::fsync(fd);
  });
  ASSERT_TRUE(save_offline_queue(roots(), q).ok());
  const std::string written = slurp(path());
  ASSERT_EQ(flushes.size(), 1u);
  // The size at the flush equals that of the finished file, so no content was still waiting in a
  // buffer when it was flushed.
  EXPECT_EQ(flushes[0].first, written.size());
  EXPECT_FALSE(flushes[0].second) << "flushed before the rename made the file";

  // A failure at the rename leaves the old file whole and the new content in
  // the temporary file, which the next save overwrites.
  set_fail_before_rename_for_test(true);
  // Makes the new content differ from the old, so that the checks can tell which of the two is in
  // the file.
  q.lastModified = "later";
  EXPECT_EQ(save_offline_queue(roots(), q).message().rfind("Failed to finalize queue write: ", 0),
            0u);
  EXPECT_EQ(slurp(path()), written);
  set_fail_before_rename_for_test(false);
  ASSERT_TRUE(save_offline_queue(roots(), q).ok());
  EXPECT_EQ(load_offline_queue(roots())->lastModified, "later");
  EXPECT_FALSE(fs::exists(local() / "offline_queue.json.tmp"));

  // A failed flush has to fail the save as well, and it is reported as a write error, apart from
  // the rename error above.
  set_flush_for_test([](int) { errno = EIO; return -1; });
  EXPECT_EQ(save_offline_queue(roots(), q).message().rfind("Failed to write temporary queue file: ", 0),
            0u);
}

// The temporary file of a save is a new file of this process's own: named
// with its id (so the start-up sweep can tell an abandoned one from a save in
// progress), never an existing entry written through, and gone afterwards.
TEST_F(OfflineQueueFileTest, TheTemporaryFileIsANewFileNamedForItsWriter) {
  const fs::path outside = app_dir / "elsewhere.json";
  spit(outside, "keep me");
  // A link already sits at the plain temporary name. A save that opened that name for writing
  // would follow it and overwrite the outside file.
  fs::create_symlink(outside, local() / "offline_queue.json.tmp");
  std::vector<std::string> temp_names;
  set_flush_for_test([&](int fd) {
    std::error_code ec;
    // On Linux this link leads to the path of the open file. It is read during the flush, while
    // the file still has its temporary name.
    temp_names.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string());
    return ::fsync(fd);
  });
  OfflineQueue q = default_offline_queue();
  q.operations.push_back({"i", OfflineOperationType::CreateBoard, "b", std::nullopt,
                          boost::json::value(1), "c"});
  ASSERT_TRUE(save_offline_queue(roots(), q).ok());
  // The second save shows that one process takes a new name each time, so the process id alone
  // does not make up the name.
  ASSERT_TRUE(save_offline_queue(roots(), q).ok());

  EXPECT_EQ(slurp(outside), "keep me") << "the save wrote through a link";
  EXPECT_EQ(*load_offline_queue(roots()), q);
  ASSERT_EQ(temp_names.size(), 2u);
  EXPECT_NE(temp_names[0], temp_names[1]);
  for (const auto& name : temp_names) {
    EXPECT_TRUE(name.starts_with("offline_queue.json.tmp.")) << name;
    EXPECT_EQ(files::temp_file_writer_pid(name), ::getpid()) << name;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(local())) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"offline_queue.json", "offline_queue.json.tmp"}))
      << "only the queue and the link that was there before";
}

TEST_F(OfflineQueueFileTest, AFaultInsideTheLockPoisonsIt) {
  { auto held = lock_offline_queue(); ASSERT_TRUE(held.ok()); }
  { auto again = lock_offline_queue(); ASSERT_TRUE(again.ok()) << "a normal release"; }
  // Poisoning is for the rest of the process, so it is shown in a child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exception leaves the block while the lock is held, so held is destroyed during
    // unwinding. That is what marks the lock as poisoned, unlike the two normal releases above.
    try {
      auto held = lock_offline_queue();
      throw std::runtime_error("fault");
    } catch (...) {
    }
    // The lock is refused with an error and does not block, so the child can report through its
    // exit code: 0 for poisoned, 1 otherwise.
    auto after = lock_offline_queue();
    bool poisoned =
        !after.ok() && after.message() == "Queue lock poisoned: poisoned lock: another task failed inside";
    ::_exit(poisoned ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The parent has its own copy of the lock in memory, so it stays usable for the tests that
  // follow.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
