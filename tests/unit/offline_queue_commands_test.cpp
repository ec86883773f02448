// The offline queue commands through the real dispatcher, the retry
// schedule with a clock the test sets, and the connectivity commands.
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "offline_queue/queue_commands.h"
#include "offline_queue/connectivity.h"
#include "storage/ids_and_time.h"
#include "storage_command_fixture.h"

using namespace storage_test;
using namespace quenza::offline_queue;
using namespace std::chrono;
using quenza::testing::RecordedAnswer;

namespace {

// Runs each command through the dispatcher, then reads the queue back from the file, so the tests
// see what was saved and not only what was answered.
class OfflineQueueCommandsTest : public StorageCommandTest {
 protected:
  fs::path queue_file() { return local() / "offline_queue.json"; }
  // A wrong answer kind is reported without ending the test, and the caller gets a null JSON
  // value. Calling as_array or as_object on that null throws, so the report printed here is the
  // one to read first.
  boost::json::value ok_json(const std::string& command, const std::string& args) {
    auto a = run_command(command, args);
    EXPECT_EQ(a.kind, RecordedAnswer::json) << command << " " << args << ": " << a.text;
    return a.kind == RecordedAnswer::json ? boost::json::parse(a.text) : boost::json::value();
  }
  // An error arrives as a JSON string, so it is parsed to drop the quotes and escapes before a
  // test compares it. Another kind of answer gives an empty text, which matches no expected
  // message.
  std::string error_of(const std::string& command, const std::string& args) {
    auto a = run_command(command, args);
    EXPECT_EQ(a.kind, RecordedAnswer::error) << command << " " << args;
    return a.kind == RecordedAnswer::error ? std::string(boost::json::parse(a.text).as_string()) : "";
  }
  // Queues one operation and returns its id, or an empty text if the answer is no string.
  std::string queue(const std::string& args) {
    auto v = ok_json("offline_queue_operation", args);
    return v.is_string() ? std::string(v.as_string()) : "";
  }
  // Loads the file anew at each call, so an array taken before a command does not show that
  // command's effect. The order is that of the queue, which lets tests pick a record by position.
  boost::json::array operations() {
    auto q = load_offline_queue(roots());
    EXPECT_TRUE(q.ok());
    return boost::json::parse(serialize_operations_compact(q->operations)).as_array();
  }
};

// The first call leaves elementId out and the second gives it as null; both mean "no element", so
// the two calls meet in one record. That record keeps its first id and takes the newer data.
TEST_F(OfflineQueueCommandsTest, AMergedCallAnswersTheIdOfTheOperationThatHoldsItsData) {
  std::string first = queue(R"({"operationType":"update_board","boardId":"b1","data":{"n":1}})");
  std::string second = queue(R"({"operationType":"update_board","boardId":"b1","elementId":null,"data":{"n":2}})");
  // The kill test below relies on this length when it cuts ids out of a pipe.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(second, first);
  auto ops = operations();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].at("id"), boost::json::value(first));
  EXPECT_EQ(ops[0].at("data"), boost::json::parse(R"({"n":2})"));
  // The answered id can be acted on: it names the queued operation.
  ok_json("offline_update_operation_status", "{\"operationId\":\"" + second + "\",\"status\":\"completed\"}");
  EXPECT_EQ(operations()[0].at("status"), "completed");
  EXPECT_TRUE(logged("Updated existing operation " + first + " in queue"));
}

// A call merges when operation type, board and element all agree with a pending record. Of the
// five calls here, d merges into b and the others append, which leaves a, b, c and e in that
// order.
TEST_F(OfflineQueueCommandsTest, WhatMergesAndWhatStaysApart) {
  std::string a = queue(R"({"operationType":"update_element","boardId":"b","data":1})");
  // Another element, another type, an element against none: all new.
  std::string b = queue(R"({"operationType":"update_element","boardId":"b","elementId":"e","data":2})");
  std::string c = queue(R"({"operationType":"delete_element","boardId":"b","elementId":"e","data":3})");
  // The delete c was queued after b, yet this call still finds b: the match is not limited to the
  // newest record.
  std::string d = queue(R"({"operationType":"update_element","boardId":"b","elementId":"e","data":4})");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(d, b);
  // A pending match only: once failed, a new call appends beside it.
  ok_json("offline_update_operation_status", "{\"operationId\":\"" + a + "\",\"status\":\"failed\"}");
  std::string e = queue(R"({"operationType":"update_element","boardId":"b","data":5})");
  EXPECT_NE(e, a);
  auto ops = operations();
  ASSERT_EQ(ops.size(), 4u);
  // Record b kept its place and now holds the data of d.
  EXPECT_EQ(ops[1].at("data"), 4);
  EXPECT_EQ(ops[3].at("id"), boost::json::value(e));
}

TEST_F(OfflineQueueCommandsTest, RefusedArgumentsTouchNoFile) {
  // Type names are compared with their case, and an empty elementId is refused although a null or
  // absent one is accepted. The last case shows that the message quotes the decoded name: the
  // escaped quote in the JSON comes back as a plain quote.
  struct Case {
    std::string args, error;
  } cases[] = {
      {R"({"operationType":"create_board","boardId":"a b","data":null})", "Invalid board ID format"},
      {R"({"operationType":"create_board","boardId":"","data":null})", "Invalid board ID format"},
      {R"({"operationType":"create_board","boardId":"b","elementId":"","data":null})", "Invalid element ID format"},
      {R"({"operationType":"Create_Board","boardId":"b","data":null})", "Invalid operation type: Create_Board"},
      {R"({"operationType":"move_board","boardId":"b","data":null})", "Invalid operation type: move_board"},
      {R"({"operationType":"create_board\"","boardId":"b","data":null})", "Invalid operation type: create_board\""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("offline_queue_operation", c.args), c.error) << c.args;
  // No operation x exists, yet the answer names the status: the status is checked before the id is
  // looked up.
  EXPECT_EQ(error_of("offline_update_operation_status", R"({"operationId":"x","status":"Failed"})"),
            "Invalid status: Failed");
  EXPECT_FALSE(fs::exists(queue_file()));
  // An escaped spelling of a name is that name; a long board id is fine.
  queue(R"({"operationType":"create_\\u0062oard","boardId":")" + std::string(300, 'q') + R"(","data":null})");
  EXPECT_EQ(operations()[0].at("operationType"), "create_board");
}

TEST_F(OfflineQueueCommandsTest, TheQueueTakesAThousandOperationsOfAnyStatus) {
  OfflineQueue q = default_offline_queue();
  // Each record gets a board of its own. They are saved directly as one queue, so the limit is met
  // with a single command instead of a thousand.
  for (int k = 0; k < 999; ++k) {
    OfflineOperation op;
    op.id = "op" + std::to_string(k);
    op.boardId = "b" + std::to_string(k);
    op.createdAt = "t";
    // Even numbers are pending and odd ones completed, 500 against 499. If only pending records
    // counted towards the limit, the queue would be far from full at the refused call below.
    op.status = k % 2 ? OfflineOperationStatus::Completed : OfflineOperationStatus::Pending;
    q.operations.push_back(op);
  }
  fs::create_directories(local());
  ASSERT_TRUE(save_offline_queue(roots(), q).ok());
  queue(R"({"operationType":"create_board","boardId":"new","data":null})");
  // 999 seeded records and this one make exactly 1000, which is still accepted; the call after it
  // is the first to be refused.
  EXPECT_EQ(operations().size(), 1000u);
  // Full: even a call that would only merge is refused.
  EXPECT_EQ(error_of("offline_queue_operation", R"({"operationType":"create_board","boardId":"new","data":1})"),
            "Offline queue is full (max 1000 operations)");
  // The answer is the number of records removed, completed ones included.
  EXPECT_EQ(ok_json("offline_clear_queue", "{}"), 1000);
  EXPECT_EQ(ok_json("offline_get_pending_count", "{}"), 0);
}

TEST_F(OfflineQueueCommandsTest, FailuresWaitByTheBackOffTableAndStopAfterTen) {
  auto now = system_clock::time_point(sys_days(2026y / 3 / 1)) + hours(12);
  // The lambda holds a reference to now, so adding to now moves the clock for later calls and no
  // test has to sleep.
  Clock clock = [&] { return now; };
  std::string id = *queue_operation(roots(), {"upload_image", "b", "e", nullptr}, clock);
  // Seconds to wait after the first to the sixth failure. From the fifth on the wait stays at one
  // hour.
  const std::int64_t expected[] = {5, 30, 120, 600, 3600, 3600};
  for (std::int64_t delay : expected) {
    ASSERT_TRUE(update_operation_status(roots(), id, "failed", "boom", clock).ok());
    auto op = operations()[0];
    // The wait counts from the moment of the failure. The first failure at 12:00:00 gives
    // 12:00:05; the clock then moves there, and the second failure gives 12:00:35.
    EXPECT_EQ(op.at("nextRetryAt"), boost::json::value(storage::rfc3339_utc(now + seconds(delay))));
    // At the moment of the failure the wait has only begun, so nothing is offered yet.
    EXPECT_TRUE(retry_ready_operations(roots(), clock)->empty());
    now += seconds(delay);
    EXPECT_EQ(retry_ready_operations(roots(), clock)->size(), 1u) << "due exactly at nextRetryAt";
  }
  // Another status keeps the count and the time; no error removes lastError.
  ASSERT_TRUE(update_operation_status(roots(), id, "pending", std::nullopt, clock).ok());
  auto op = operations()[0];
  // Six failures were counted in the loop, and the change to pending neither added to the count
  // nor reset it.
  EXPECT_EQ(op.at("retryCount"), 6);
  EXPECT_FALSE(op.as_object().contains("lastError"));
  // Four more failures raise the count from 6 to 10, the limit.
  for (int k = 6; k < 10; ++k) ASSERT_TRUE(update_operation_status(roots(), id, "failed", "x", clock).ok());
  // Two hours is longer than the longest wait of 3600 seconds, so the time is due and only the
  // count can hold the operation back.
  now += hours(2);
  EXPECT_TRUE(retry_ready_operations(roots(), clock)->empty()) << "retryCount 10 is never offered again";
}

TEST_F(OfflineQueueCommandsTest, RetryReadySkipsTimesThatAreMissingOrUnreadable) {
  fs::create_directories(local());
  // All four have failed, and the clock below stands at midnight UTC. Record a has no retry time
  // and b has one that cannot be read. Record c is due exactly then, since 01:00 at +01:00 is
  // 00:00 UTC, and its count of 9 is still below the limit. Record d is due one second later.
  spit(queue_file(), R"({"operations":[
    {"id":"a","operationType":"create_board","boardId":"b","data":null,"createdAt":"c","status":"failed","retryCount":1},
    {"id":"b","operationType":"create_board","boardId":"b","data":null,"createdAt":"c","status":"failed","retryCount":1,"nextRetryAt":"soon"},
    {"id":"c","operationType":"create_board","boardId":"b","data":null,"createdAt":"c","status":"failed","retryCount":9,"nextRetryAt":"2026-01-01T01:00:00+01:00"},
    {"id":"d","operationType":"create_board","boardId":"b","data":null,"createdAt":"c","status":"failed","retryCount":1,"nextRetryAt":"2026-01-01T00:00:01Z"}],
    "lastModified":"m"})");
  Clock clock = [] { return system_clock::time_point(sys_days(2026y / 1 / 1)); };
  auto ready = retry_ready_operations(roots(), clock);
  // Records a and b are skipped with a log line; they do not make the whole call fail.
  ASSERT_TRUE(ready.ok());
  ASSERT_EQ(ready->size(), 1u);
  // Compared as text, the time of c would sort after that of d, and c would look like the later
  // one.
  EXPECT_EQ((*ready)[0].id, "c") << "compared as instants, whatever the offset";
  EXPECT_TRUE(logged("Operation a has status Failed but no next_retry_at"));
  EXPECT_TRUE(logged("Invalid next_retry_at for operation b: "));
}

TEST_F(OfflineQueueCommandsTest, ListsCountsSummaryRemoveAndClear) {
  // With no file the summary is that of an empty queue.
  EXPECT_EQ(ok_json("offline_get_queue_summary", "{}"),
            boost::json::parse(R"({"completed":true,"successCount":0,"failureCount":0,"conflictCount":0,
                                  "remainingCount":0,"errors":[]})"));
  EXPECT_FALSE(fs::exists(queue_file())) << "reading creates nothing";
  std::string ids[5];
  // Five different types on one board, so no two calls merge and each id stands for its own
  // record.
  const char* types[] = {"create_board", "update_board", "delete_board", "create_element", "delete_image"};
  for (int k = 0; k < 5; ++k)
    ids[k] = queue(std::string(R"({"operationType":")") + types[k] + R"(","boardId":"b","data":null})");
  // From here the five records are, in order, pending, processing, failed with an error text,
  // failed without one, and conflicted.
  ok_json("offline_update_operation_status", "{\"operationId\":\"" + ids[1] + "\",\"status\":\"processing\"}");
  ok_json("offline_update_operation_status",
          "{\"operationId\":\"" + ids[2] + "\",\"status\":\"failed\",\"error\":\"offline\"}");
  ok_json("offline_update_operation_status", "{\"operationId\":\"" + ids[3] + "\",\"status\":\"failed\"}");
  ok_json("offline_update_operation_status", "{\"operationId\":\"" + ids[4] + "\",\"status\":\"conflicted\"}");
  // The record in processing no longer counts as pending.
  EXPECT_EQ(ok_json("offline_get_pending_count", "{}"), 1);
  auto pending_value = ok_json("offline_get_pending_operations", "{}");
  auto pending = pending_value.as_array();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].at("id"), boost::json::value(ids[0]));
  // A missing element is answered as an explicit null; the key is not left out.
  EXPECT_EQ(pending[0].at("elementId"), nullptr);
  // The two remaining are the pending and the processing record. Both failures are counted, but
  // only the one with an error text appears in errors, with its id in brackets before the text.
  // The completed flag is true although work remains.
  EXPECT_EQ(ok_json("offline_get_queue_summary", "{}"),
            boost::json::parse(R"({"completed":true,"successCount":0,"failureCount":2,"conflictCount":1,
                                  "remainingCount":2,"errors":["[)" + ids[2] + R"(] offline"]})"));
  EXPECT_EQ(ok_json("offline_get_config", "{}"),
            boost::json::parse(R"({"maxQueueSize":1000,"maxRetryCount":10,"offlineFailureThreshold":3})"));

  // The bytes are kept so that the two refused calls can be shown not to rewrite the file; even a
  // new lastModified would make the comparison fail.
  std::string before = slurp(queue_file());
  EXPECT_EQ(error_of("offline_remove_operation", R"({"operationId":"nope"})"), "Operation not found: nope");
  EXPECT_EQ(error_of("offline_update_operation_status", R"({"operationId":"nope","status":"failed"})"),
            "Operation not found: nope");
  EXPECT_EQ(slurp(queue_file()), before);
  ok_json("offline_remove_operation", "{\"operationId\":\"" + ids[0] + "\"}");
  EXPECT_EQ(operations().size(), 4u);
  // Five were queued and one was removed, so clearing answers 4.
  EXPECT_EQ(ok_json("offline_clear_queue", "{}"), 4);
  EXPECT_TRUE(operations().empty());
}

TEST_F(OfflineQueueCommandsTest, AnUnreadableFileFailsEveryCommandAndStaysAsItIs) {
  fs::create_directories(local());
  // The status is spelled with a capital letter, and the reader takes only the lower-case names.
  // One such field makes the whole file unreadable.
  const std::string broken = R"({"operations":[{"id":"a","operationType":"create_board","boardId":"b",
    "data":null,"createdAt":"c","status":"Pending"}],"lastModified":"m"})";
  spit(queue_file(), broken);
  // Clearing is among them: it has to read the queue first, so it does not replace a file it
  // cannot read.
  for (const char* command : {"offline_clear_queue", "offline_get_pending_count", "offline_get_queue_summary"})
    EXPECT_TRUE(error_of(command, "{}").starts_with("Failed to parse offline queue: ")) << command;
  EXPECT_TRUE(error_of("offline_queue_operation", R"({"operationType":"create_board","boardId":"b","data":1})")
                  .starts_with("Failed to parse offline queue: "));
  // The write commands above failed before they saved anything.
  EXPECT_EQ(slurp(queue_file()), broken);
}

// A process killed at any moment while it queues leaves a file that every
// command reads, holding every operation whose call was answered.
TEST_F(OfflineQueueCommandsTest, NothingAnsweredIsLostWhenTheProcessIsKilled) {
  fs::create_directories(local());
  // The child reports each answered id through this pipe, which keeps what was written even after
  // the child is killed.
  int answered[2];
  ASSERT_EQ(::pipe(answered), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answered[0]);
    // Runs until the parent kills it. Each round names a new element, so every call appends a
    // record and none merges.
    for (int k = 0;; ++k) {
      auto id = queue_operation(roots(), {"create_element", "b", "e" + std::to_string(k), k});
      // _exit ends the child at once, without running the test framework's remaining steps or the
      // fixture's clean-up on files the parent still needs.
      if (!id) ::_exit(1);
      // The id goes into the pipe only after queue_operation has returned, so an id that can be
      // read there belongs to a finished call. With the newline each line is 37 bytes.
      std::string line = *id + "\n";
      if (::write(answered[1], line.data(), line.size()) < 0) ::_exit(1);
    }
  }
  ::close(answered[1]);
  std::string ids;
  char buf[4096];
  // Waits for at least forty ids, 1480 bytes, so that the kill falls in the middle of steady
  // writing.
  while (ids.size() < 37 * 40) {
    ssize_t n = ::read(answered[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    ids.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Collects ids that the child wrote between the last read and the kill, since those calls were
  // answered too. The loop ends because the parent has closed its own write end and the child's
  // went with it, so read returns 0.
  while (true) {
    ssize_t n = ::read(answered[0], buf, sizeof buf);
    if (n <= 0) break;
    ids.append(buf, static_cast<std::size_t>(n));
  }
  ::close(answered[0]);
  auto q = load_offline_queue(roots());
  // A kill during a save must not leave a half-written file.
  ASSERT_TRUE(q.ok()) << q.message();
  std::set<std::string> stored;
  for (const auto& op : q->operations) stored.insert(op.id);
  // The division drops a last line that was cut short.
  std::size_t complete = ids.size() / 37;
  ASSERT_GE(complete, 40u);
  // Line k starts at byte k * 37 and its first 36 bytes are the id. The test asks only that
  // answered ids are stored, not the reverse: a kill between the save and the write to the pipe
  // leaves a stored record that was never reported.
  for (std::size_t k = 0; k < complete; ++k) EXPECT_TRUE(stored.count(ids.substr(k * 37, 36))) << k;
}

TEST(OfflineQueueConfig, TheLimitsTextToTheByte) {
  // Compared as text, so key order and spacing count here, unlike in the command test, which
  // compares parsed values.
  EXPECT_EQ(config_json(), R"({"maxQueueSize":1000,"maxRetryCount":10,"offlineFailureThreshold":3})");
}

TEST(ConnectivityCommands, ThreeFailuresInARowGoOfflineAndOneSuccessComesBack) {
  // The connectivity state belongs to the process and not to the FakeApp, so it is reset here and
  // again at the end to keep tests independent of their order.
  quenza::offline_queue::reset_connectivity_for_test();
  auto app = std::make_shared<quenza::testing::FakeApp>();
  auto run = [&](const std::string& command) {
    auto call = quenza::testing::Call::json(command, "{}");
    call.request.app = app;
    EXPECT_TRUE(quenza::app::dispatch_command(call.request));
    auto a = call.sink->wait();
    EXPECT_EQ(a.kind, RecordedAnswer::json) << a.text;
    return boost::json::parse(a.text);
  };
  auto status = run("offline_get_connectivity_status").as_object();
  EXPECT_EQ(status.at("isOnline"), true);
  EXPECT_EQ(status.at("failureCount"), 0);
  EXPECT_TRUE(status.contains("lastOnlineAt"));
  // UTC is written as the offset +00:00 and not as Z.
  EXPECT_TRUE(std::string(status.at("lastCheckedAt").as_string()).find("+00:00") != std::string::npos);

  // Recording a failure answers whether the app now counts as offline; recording a success answers
  // null. The success in third place sets the count back to 0, so the two failures after the next
  // one are needed to reach 3, although five have been recorded by then.
  struct Step {
    const char* command;
    boost::json::value answer;
    bool online;
    int failures;
  } steps[] = {
      {"offline_record_failure", false, true, 1}, {"offline_record_failure", false, true, 2},
      {"offline_record_success", nullptr, true, 0}, {"offline_record_failure", false, true, 1},
      {"offline_record_failure", false, true, 2}, {"offline_record_failure", true, false, 3},
      {"offline_record_failure", true, false, 4}, {"offline_record_success", nullptr, true, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(run(s.command), s.answer) << s.command;
    auto st = run("offline_get_connectivity_status").as_object();
    EXPECT_EQ(st.at("isOnline"), s.online);
    EXPECT_EQ(st.at("failureCount"), s.failures);
    // The status carries lastOnlineAt only while online; the key is absent when offline.
    EXPECT_EQ(st.contains("lastOnlineAt"), s.online);
  }
  quenza::offline_queue::reset_connectivity_for_test();
}

}  // namespace
