/*
 * Pins how arrays of cloud rows are read, with keys in snake_case or camelCase, and how they are
 * written back in camelCase only. The rows helper parses a whole array and returns its compact
 * text or an error text, which the tables compare. A second, smaller row type that keeps just the
 * id is checked directly on the parsed records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"

namespace quenza::model {
namespace {

using ::testing::HasSubstr;

// One bad row fails the whole array; there is no partial result.
std::string rows(std::string_view body) {
  auto r = from_text<std::vector<CloudBoard>>(body);
  if (!r) return "error: " + r.message();
  return to_compact(*r);
}

TEST(CloudBoardJson, ReadsEitherSpellingOfEachKey) {
  EXPECT_EQ(rows(R"([{"id":"a","name":"n","sync_version":3,"updated_at":"t"}])"),
            R"([{"id":"a","name":"n","syncVersion":3,"updatedAt":"t","synced":false}])");
  // The same row in both spellings. deleted_at and created_at belong to neither set of known keys
  // and are dropped.
  const std::string snake =
      R"([{"id":"a","name":"n","user_id":"u","parent_id":"p","cloud_id":"c","sync_version":-2,"updated_at":"t",)"
      R"("pan_x":1,"pan_y":2.5,"zoom":1e-6,"sort_key":"k","is_template":false,"synced":true,"deleted_at":null,"created_at":"x"}])";
  const std::string camel =
      R"([{"id":"a","name":"n","userId":"u","parentId":"p","cloudId":"c","syncVersion":-2,"updatedAt":"t",)"
      R"("panX":1,"panY":2.5,"zoom":1e-6,"sortKey":"k","isTemplate":false,"synced":true}])";
  const std::string out =
      R"([{"id":"a","name":"n","userId":"u","parentId":"p","cloudId":"c","syncVersion":-2,"updatedAt":"t",)"
      R"("panX":1.0,"panY":2.5,"zoom":1e-6,"sortKey":"k","isTemplate":false,"synced":true}])";
  // Both inputs must give one identical text, in which panX 1 has become 1.0 and 1e-6 keeps its
  // exponent form.
  EXPECT_EQ(rows(snake), out);
  EXPECT_EQ(rows(camel), out);
  EXPECT_EQ(rows(R"([{"id":"a","name":"n","sync_version":1,"updated_at":"t","pan_x":null,"is_template":null,"user_id":null}])"),
            R"([{"id":"a","name":"n","syncVersion":1,"updatedAt":"t","synced":false}])");
  EXPECT_EQ(rows("[]"), "[]");
  EXPECT_EQ(rows(" [ ] \n"), "[]");
}

// The two spellings are one field, so user_id next to userId is a repeat, reported under the
// camelCase name. A type error instead gives the key as it stood in the input, as in
// [0].sync_version. UserId matches neither spelling and is ignored, which leaves the missing
// syncVersion as the error.
TEST(CloudBoardJson, RefusesBrokenRows) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"([{"id":"a","name":"n","user_id":"u","userId":"u","sync_version":1,"updated_at":"t"}])",
       "duplicate field `userId` at [0]"},
      {R"([{"id":"a","name":"n","sync_version":1,"syncVersion":1,"updated_at":"t"}])", "duplicate field `syncVersion`"},
      {R"([{"id":"a","name":"n","sync_version":3.0,"updated_at":"t"}])",
       "invalid type: floating point `3.0`, expected i32 at [0].sync_version"},
      {R"([{"id":"a","name":"n","sync_version":2147483648,"updated_at":"t"}])", "invalid value: integer `2147483648`"},
      {R"([{"id":"a","name":"n","sync_version":1,"updated_at":"t","synced":null}])", "invalid type: null, expected a boolean"},
      {R"([{"id":"a","name":"n","sync_version":1}])", "missing field `updatedAt`"},
      {R"([{"id":"a","sync_version":1}])", "missing field `name`"},
      {R"([{"id":"a","name":"n","UserId":"u","updated_at":"t"}])", "missing field `syncVersion`"},
      {R"({"id":"a","name":"n","sync_version":1,"updated_at":"t"})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct CloudBoard at [0]"},
      {R"([{"id":"a","name":"n","sync_version":1,"updated_at":"t"}] [])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_THAT(rows(c.body), HasSubstr(c.error)) << c.body;
}

// Other keys in the row are skipped, so full rows can be read for their ids alone; a missing id or
// a null row still fails.
TEST(BoardIdRowJson, ReadsIdsOnly) {
  auto ok = from_text<std::vector<BoardIdRow>>(R"([{"id":"a","name":"x"},{"id":"b"}])");
  ASSERT_TRUE(ok) << ok.message();
  // The size is asserted first because the next line reads the second entry.
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].id, "b");
  auto bad = from_text<std::vector<BoardIdRow>>(R"([{"name":"x"}])");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.message(), HasSubstr("missing field `id` at [0]"));
  auto wrong = from_text<std::vector<BoardIdRow>>(R"([null])");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.message(), HasSubstr("expected struct BoardIdRow"));
}

}  // namespace
}  // namespace quenza::model
