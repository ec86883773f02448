// The sync result's JSON form, the error codes of cloud errors, the texts of
// the attempt log lines and the error-text sanitiser.
#include <gtest/gtest.h>

#include "cloud/sync/sync_attempts.h"
#include "cloud/sync/sync_result.h"

namespace quenza::cloud::sync {
namespace {

TEST(SyncResultJson, EmptyResultHasTheFixedKeysOnly) {
  SyncResult r = new_sync_result();
  // The time comes from the clock, so only its numeric UTC offset is checked. A fixed time then
  // replaces it so that the whole text can be compared.
  EXPECT_NE(r.syncedAt.find("+00:00"), std::string::npos);
  r.syncedAt = "2026-01-01T00:00:00+00:00";
  // The comparison is on the exact text, so the order of the keys counts too. Conflicts and errors
  // are written even when empty, whereas the lists of orphaned and quarantined boards are left
  // out.
  EXPECT_EQ(serialize_sync_result(r),
            R"({"success":true,"syncedAt":"2026-01-01T00:00:00+00:00","itemsSynced":0,)"
            R"("conflicts":[],"errors":[],"boardsDeleted":0,"boardsAutoDeleted":0,)"
            R"("autoDeleteOrphanedBoardsEnabled":false,"orphanCheckSkipped":false,"deferred":0})");
}

TEST(SyncResultJson, RecordsAndErrors) {
  SyncResult r;
  r.syncedAt = "t";
  // With only the board id set, the type and resolution show their defaults and the fields without
  // a value are omitted.
  SyncConflict bare;
  bare.boardId = "b";
  EXPECT_EQ(serialize_sync_conflict(bare),
            R"({"boardId":"b","type":"both_modified","localVersion":0,"remoteVersion":0,"resolution":"keep_both"})");
  // The last argument marks an error as fatal. An item error leaves success true, the fatal one
  // clears it, and the item error pushed after that must not set it back.
  push_sync_error(r, "b1", "board", "disk full", false);
  EXPECT_TRUE(r.success);
  push_cloud_sync_error(r, "b2", CloudError::with_status(CloudErrorKind::ServerError, 500, "boom"),
                        true);
  push_sync_error(r, "b3", "board", "later", false);
  EXPECT_FALSE(r.success);
  // push_sync_error leaves the code unset, so the JSON of this entry has no code key. The cloud
  // variant derives its code from the CloudError, here SERVER_UNAVAILABLE for a status of 500.
  EXPECT_FALSE(r.errors[0].code);
  EXPECT_EQ(r.errors[1].code, "SERVER_UNAVAILABLE");
  EXPECT_EQ(r.errors[1].severity, "fatal");
  r.orphanedBoards.push_back({"o", "Old", "c"});
  r.quarantinedBoardFiles.push_back({"q", "Q", "unparseable", "board-q.json.corrupt-1"});
  std::string json = serialize_sync_result(r);
  EXPECT_NE(json.find(R"({"itemId":"b1","itemType":"board","message":"disk full","severity":"item"})"),
            std::string::npos) << json;
  EXPECT_NE(json.find(R"("orphanedBoards":[{"boardId":"o","boardName":"Old","cloudId":"c"}])"),
            std::string::npos) << json;
  EXPECT_NE(json.find(R"("reason":"unparseable","quarantinedFile":"board-q.json.corrupt-1")"),
            std::string::npos);
  // Nothing was added to this list, so its key must be absent even though other optional lists are
  // present.
  EXPECT_EQ(json.find("revokedBoards"), std::string::npos);
}

TEST(SyncResultJson, ErrorCodes) {
  struct Case {
    CloudError error;
    std::string code;
  };
  // Several kinds share a code: both forms of conflict give SYNC_CONFLICT, and rate limiting
  // counts as SERVER_UNAVAILABLE. For parent_refused the flag decides, with true giving UNKNOWN
  // and false giving NOT_FOUND.
  const Case cases[] = {
      {CloudError::with_status(CloudErrorKind::PermissionDenied, 403, ""), "AUTH_INVALID"},
      {CloudError::network("x"), "NETWORK_TIMEOUT"},
      {CloudError::with_status(CloudErrorKind::NotFound, 404, ""), "NOT_FOUND"},
      {CloudError::with_status(CloudErrorKind::Conflict, 409, ""), "SYNC_CONFLICT"},
      {CloudError::sync_version_conflict(1, 2), "SYNC_CONFLICT"},
      {CloudError::board_not_found("x"), "NOT_FOUND"},
      {CloudError::parent_refused(true, "x"), "UNKNOWN"},
      {CloudError::parent_refused(false, "x"), "NOT_FOUND"},
      {CloudError::with_status(CloudErrorKind::PayloadTooLarge, 413, ""), "STORAGE_FILE_TOO_LARGE"},
      {CloudError::with_status(CloudErrorKind::RateLimited, 429, ""), "SERVER_UNAVAILABLE"},
      {CloudError::with_status(CloudErrorKind::ServerError, 503, ""), "SERVER_UNAVAILABLE"},
      {CloudError::with_status(CloudErrorKind::ClientError, 418, ""), "UNKNOWN"},
      {CloudError::unknown("x"), "UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_error_code(c.error), c.code);
}

TEST(SyncErrorText, Sanitising) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A query ends at white space or a closing parenthesis, which itself is kept. Control characters
  // become one space apiece, including the two-byte U+0085, so the final carriage return both ends
  // its query and leaves a trailing space. Exactly 200 characters pass whole, and the 201st brings
  // the truncation mark.
  const Case cases[] = {
      {"GET https://h.example/rest/v1/boards?id=eq.1&token=abc failed now",
       "GET https://h.example/rest/v1/boards?<redacted> failed now"},
      {"HTTPS://H.EXAMPLE/a?b=c d", "HTTPS://H.EXAMPLE/a?<redacted> d"},
      {"(see http://h/x?q=1) end", "(see http://h/x?<redacted>) end"},
      {"https://h/no-query stays", "https://h/no-query stays"},
      {"line1\nline2\thttps://h/p?x\r", "line1 line2 https://h/p?<redacted> "},
      {"c1\xc2\x85here", "c1 here"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + "... (truncated)"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_error_text(c.in), c.out) << c.in;
  // The limit counts characters and not bytes: 201 two-byte letters are 402 bytes and are cut to
  // 200 letters, or 400 bytes, without splitting one.
  std::string accented;
  for (int i = 0; i < 201; ++i) accented += "\xc3\xa9";
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "\xc3\xa9";
  EXPECT_EQ(sanitize_error_text(accented), cut + "... (truncated)");
}

TEST(SyncAttempts, FailuresAndRecovery) {
  using namespace std::chrono;
  // Later times are given as offsets from t0, so the elapsed texts are exact without waiting. The
  // attempts are remembered between calls, which makes the order of the calls below significant.
  auto t0 = steady_clock::now();
  SyncResult clean;
  SyncResult failed = clean;
  // The first of the seven errors has no board id, and each message holds a line break. In the log
  // line the missing id and code appear as "-" and the break as a space.
  for (int i = 0; i < 7; ++i)
    push_sync_error(failed, i == 0 ? "" : "b" + std::to_string(i), "board", "m\n" + std::to_string(i),
                    false);
  failed.errors[1].code = "NOT_FOUND";
  std::string line = record_sync_attempt_at(SyncAttemptKind::pull, failed, t0);
  EXPECT_EQ(line.rfind("Sync attempt failed (cloud pull): 7 error(s) [board=- type=board code=- msg=m 0]"
                       " [board=b1 type=board code=NOT_FOUND msg=m 1]", 0), 0u) << line;
  // Five of the seven errors are listed, the one without an id and b1 to b4, so b5 is the first to
  // be left out.
  EXPECT_NE(line.find("(+2 more not shown)"), std::string::npos);
  EXPECT_EQ(line.find("b5"), std::string::npos);
  // A failure given as plain text counts towards the same run of failures as one given as a
  // result.
  EXPECT_EQ(record_sync_attempt_at(SyncAttemptKind::pull, std::string("offline"), t0 + 5s),
            "Sync attempt failed (cloud pull): offline");
  SyncResult not_success;
  not_success.success = false;  // no item errors: counts as clean
  record_sync_attempt_at(SyncAttemptKind::pull, failed, t0 + 10s);
  // The failures were at 0, 5 and 10 seconds, so three are counted. The time is measured from the
  // first of them: 125 seconds is 2m 5s.
  EXPECT_EQ(record_sync_attempt_at(SyncAttemptKind::pull, not_success, t0 + 125s),
            "Sync recovered (cloud pull) after 3 failed attempt(s); the first failure was 2m 5s earlier");
  // The recovery ended the run of failures, so another clean attempt has nothing to report and
  // gives an empty line.
  EXPECT_EQ(record_sync_attempt_at(SyncAttemptKind::pull, clean, t0 + 130s), "");
  // The full sync keeps its own tracker.
  EXPECT_EQ(record_sync_attempt_at(SyncAttemptKind::full_sync, clean, t0), "");
  EXPECT_EQ(format_elapsed(seconds(59)), "59s");
  // Only the two largest units are kept: 7322 seconds is two hours, two minutes and two seconds,
  // and the last two seconds are dropped.
  EXPECT_EQ(format_elapsed(seconds(7322)), "2h 2m");
}

}  // namespace
}  // namespace quenza::cloud::sync
