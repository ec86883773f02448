// What the publication and snapshot commands make of what they are sent and
// what the backend answers: the slug rule, the error texts handed to the page
// and the strict reading of each answer.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cloud/publications/publication_errors.h"
#include "cloud/publications/publication_records.h"
#include "cloud/publications/publication_requests.h"
#include "cloud/snapshots/snapshot_records.h"

namespace quenza::cloud {
namespace {

using namespace publications;

// The bounds are 3 and 63 characters, tested from both sides with lengths 2, 3, 63 and 64. A
// hyphen is refused only at either end, so two in a row inside, as in "a--b", are allowed.
TEST(PublicationSlugs, OnlyShortLowerCaseAddressesWithInnerHyphensPass) {
  struct Case {
    std::string slug;
    bool ok;
  };
  const Case cases[] = {
      {"ab", false},
      {"abc", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {"-abc", false},
      {"abc-", false},
      {"a--b", true},
      {"my-board-2", true},
      {"Abc", false},
      {"a_b", false},
      {"a.b", false},
      {"a b", false},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", false},  // three letters, but not ASCII
      {"", false},
  };
  for (const auto& c : cases) {
    auto checked = validate_slug(c.slug);
    EXPECT_EQ(checked.ok(), c.ok) << c.slug;
    if (!checked.ok()) {
      // The message is itself a JSON object, the same form as the other error texts, so it can go
      // to the page without being wrapped again.
      EXPECT_EQ(checked.message(), R"({"error":"slug must be 3-63 characters of lowercase letters, digits and hyphens, not starting or ending with a hyphen"})");
    }
  }
}

// The body passes through byte for byte if it is an object with an "error" or a "code", and the
// code need not be a string. Other JSON, an object with neither key, HTML or an empty body is
// replaced by the fallback wrapped as an error.
TEST(PublicationErrors, TheServiceBodyPassesThroughAndAnythingElseIsTheFallback) {
  const std::string fallback = "Could not publish this board";
  const std::string own = R"({"error":"This address is already taken","code":"PUBLISH_SLUG_TAKEN"})";
  EXPECT_EQ(publish_board_failure_text(own, fallback), own);
  EXPECT_EQ(publish_board_failure_text(R"({"code":5})", fallback), R"({"code":5})");
  for (std::string_view other : {"<html>Bad gateway</html>", "{}", "[]", "\"error\"", "", R"({"message":"x"})"})
    EXPECT_EQ(publish_board_failure_text(other, fallback), R"({"error":"Could not publish this board"})") << other;
  // A message with quotes stays valid JSON.
  EXPECT_EQ(boost::json::parse(publication_error_text("say \"hi\"")).at("error").as_string(), "say \"hi\"");
}

// The fields change places: "hint" becomes the error text, "message" becomes the code, and the
// body's own "code" becomes "sqlstate". A null hint falls back to the message, and a missing code
// leaves "sqlstate" out. Without a string message nothing of the body is used, not even its code.
TEST(PublicationErrors, AProcedureRefusalBecomesErrorCodeAndSqlstate) {
  const std::string fallback = "Could not list your published boards";
  struct Case {
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"message":"BOARD_NOT_FOUND","hint":"Board not found","code":"P0002"})",
       R"({"error":"Board not found","code":"BOARD_NOT_FOUND","sqlstate":"P0002"})"},
      {R"({"message":"BOARD_NOT_FOUND","hint":null,"code":"42501"})",
       R"({"error":"BOARD_NOT_FOUND","code":"BOARD_NOT_FOUND","sqlstate":"42501"})"},
      {R"({"message":"NOPE","hint":"Not yours"})", R"({"error":"Not yours","code":"NOPE"})"},
      {R"({"message":7,"code":"42501"})", R"({"error":"Could not list your published boards"})"},
      {"not json", R"({"error":"Could not list your published boards"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(publication_rpc_failure_text(c.body, fallback), c.expected) << c.body;
}

TEST(PublicationRecords, OutcomesAreReadStrictly) {
  auto plain = read_publish_outcome(R"({"slug":"abc","status":"published"})");
  ASSERT_TRUE(plain) << plain.message();
  // The answer left out oldAddressStillLive, and it is written as false, so the page finds the key
  // every time.
  EXPECT_EQ(to_json(*plain), R"({"slug":"abc","status":"published","oldAddressStillLive":false})");
  // Snake-case spelling is accepted as well, the order of keys is free and unknown keys are
  // ignored.
  auto snake = read_publish_outcome(R"({"status":"published","slug":"abc","old_address_still_live":true,"extra":1})");
  ASSERT_TRUE(snake);
  EXPECT_TRUE(snake->oldAddressStillLive);

  auto missing = read_publish_outcome(R"({"status":"published"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("missing field `slug`"), std::string::npos) << missing.message();
  // A repeated key is an error instead of letting the last value win, since "a" and "b" cannot
  // both be the address.
  auto twice = read_publish_outcome(R"({"slug":"a","slug":"b","status":"published"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.message().find("duplicate field `slug`"), std::string::npos) << twice.message();
  // The two spellings are one field, so giving both is a duplicate even though the values agree.
  EXPECT_FALSE(read_publish_outcome(R"({"slug":"abc","status":"published","oldAddressStillLive":false,"old_address_still_live":false})"));
  EXPECT_FALSE(read_publish_outcome(R"({"slug":"abc","status":"published"} x)"));
  EXPECT_FALSE(read_regenerate_outcome(""));

  auto regenerated = read_regenerate_outcome(R"({"slug":"abc","status":"published","unchanged":true})");
  ASSERT_TRUE(regenerated);
  EXPECT_EQ(to_json(*regenerated), R"({"slug":"abc","status":"published","unchanged":true})");
}

// Each row may use either spelling, but the output is camel case throughout, and a value that was
// absent is written as null instead of being left out.
TEST(PublicationRecords, RowsComeBackWithEveryCamelCaseKey) {
  auto rows = read_publication_rows(
      R"([{"board_id":"b1","slug":"one","status":"published","published_at":"t1","updated_at":"t2"},
          {"boardId":"b2","boardName":"Two","teamName":null,"slug":"two","status":"suspended","publishedAt":"t3","updatedAt":"t4"}])");
  ASSERT_TRUE(rows) << rows.message();
  // Both sides are compared as parsed values, so this check ignores key order and spacing; the
  // order is checked separately below.
  EXPECT_EQ(boost::json::parse(to_json(*rows)), boost::json::parse(R"([
    {"boardId":"b1","boardName":null,"publisherName":null,"publisherEmail":null,"teamId":null,"teamName":null,
     "slug":"one","status":"published","publishedAt":"t1","updatedAt":"t2"},
    {"boardId":"b2","boardName":"Two","publisherName":null,"publisherEmail":null,"teamId":null,"teamName":null,
     "slug":"two","status":"suspended","publishedAt":"t3","updatedAt":"t4"}])"));
  // Key order as the page documents it.
  EXPECT_EQ(to_json(*rows).substr(0, 30), R"([{"boardId":"b1","boardName":n)");

  // One incomplete row fails the whole answer. The error names the camel-case key even though this
  // row is written in snake case.
  auto no_update = read_publication_rows(R"([{"board_id":"b1","slug":"one","status":"published","published_at":"t1"}])");
  ASSERT_FALSE(no_update);
  EXPECT_NE(no_update.message().find("missing field `updatedAt`"), std::string::npos) << no_update.message();
  EXPECT_FALSE(read_publication_rows("null"));
  // An empty array is a valid answer with no rows, unlike null, which is refused above. The first
  // operand keeps the arrow from being applied to a failed result.
  EXPECT_TRUE(read_publication_rows("[]") && read_publication_rows("[]")->empty());

  // Every field of a publish state is optional, so an empty object is a full row: isTeamAdmin
  // becomes false and the rest null.
  auto state = read_publish_state_rows("[{}]");
  ASSERT_TRUE(state && state->size() == 1);
  EXPECT_EQ(to_json(state->front()),
            R"({"teamId":null,"teamName":null,"isTeamAdmin":false,"slug":null,"status":null,"publishedAt":null,"updatedAt":null})");
  // Absent and null are not the same for the flag: leaving it out means false, but an explicit
  // null is an error.
  EXPECT_FALSE(read_publish_state_rows(R"([{"is_team_admin":null}])"));
}

TEST(SnapshotRecords, SummariesAndDetailsAreReadStrictlyAndThePayloadPassesUnchanged) {
  // The first row has no counts and gets 0 for both. The second mixes the two spellings across its
  // keys, which is allowed as long as no field appears twice.
  auto rows = snapshots::read_snapshot_summaries(
      R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":"e","content_hash":"h"},
          {"id":"s2","boardId":"b","createdAt":"c","expiresAt":"e","contentHash":"h","element_count":4,"imageCount":1}])");
  ASSERT_TRUE(rows) << rows.message();
  EXPECT_EQ(snapshots::to_json(*rows),
            R"([{"id":"s1","boardId":"b","createdAt":"c","expiresAt":"e","contentHash":"h","elementCount":0,"imageCount":0},)"
            R"({"id":"s2","boardId":"b","createdAt":"c","expiresAt":"e","contentHash":"h","elementCount":4,"imageCount":1}])");
  // In turn these fail on a null in a required field, a field given in both spellings, a count
  // that is not whole, a count one above the largest signed 64-bit value, and a single object
  // where an array is expected.
  for (std::string_view bad : {
           R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":null,"content_hash":"h"}])",
           R"([{"id":"s1","board_id":"b","boardId":"b","created_at":"c","expires_at":"e","content_hash":"h"}])",
           R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":"e","content_hash":"h","element_count":1.5}])",
           R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":"e","content_hash":"h","element_count":9223372036854775808}])",
           R"({"id":"s1","board_id":"b","created_at":"c","expires_at":"e","content_hash":"h"})"})
    EXPECT_FALSE(snapshots::read_snapshot_summaries(bad)) << bad;

  // The payload must come out as the very text that came in. Read as a double, 1.50 would lose its
  // trailing zero and the 23-digit number its last digits, so either one would reveal a payload
  // that had been parsed and written again.
  auto details = snapshots::read_snapshot_details(
      R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":"e","payload":{"version":2,"elements":[{"x":1.50,"n":12345678901234567890123}]}},
          {"id":"s2","board_id":"b","created_at":"c","expires_at":"e","payload":null}])");
  ASSERT_TRUE(details) << details.message();
  ASSERT_EQ(details->size(), 2u);
  EXPECT_EQ(snapshots::to_json((*details)[0]),
            R"({"id":"s1","boardId":"b","createdAt":"c","expiresAt":"e","payload":{"version":2,"elements":[{"x":1.50,"n":12345678901234567890123}]}})");
  EXPECT_EQ(snapshots::to_json((*details)[1]), R"({"id":"s2","boardId":"b","createdAt":"c","expiresAt":"e","payload":null})");
  // A null payload is kept as null, but a missing one fails the read, so the two cannot be
  // confused.
  EXPECT_FALSE(snapshots::read_snapshot_details(R"([{"id":"s1","board_id":"b","created_at":"c","expires_at":"e"}])"));
}

}  // namespace
}  // namespace quenza::cloud
