/*
 * Pins the file that lists the boards: what a minimal list defaults to, the exact pretty text
 * written, and the inputs refused with the path of the offending key. Reading goes through
 * from_text and writing through to_pretty, joined in one helper that turns a failure into text, so
 * success and error rows both compare strings. The expected texts also fix which empty parts are
 * written and which are left out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"

namespace quenza::model {
namespace {

using ::testing::HasSubstr;

// The error prefix keeps a failed read from being mistaken for written output.
std::string pretty_round_trip(std::string_view text) {
  auto r = from_text<BoardList>(text);
  if (!r) return "error: " + r.message();
  return to_pretty(*r);
}

// Only boards is required. The version falls back to 0.2.0, and the empty baselines map, though it
// exists in the record, leaves no key in the file.
TEST(BoardListJson, AMinimalListGetsItsDefaults) {
  auto list = from_text<BoardList>(R"({"boards":[]})");
  ASSERT_TRUE(list) << list.message();
  EXPECT_EQ(list->version, "0.2.0");
  EXPECT_FALSE(list->lastMigration);
  EXPECT_FALSE(list->migrationHistory);
  EXPECT_TRUE(list->cloudMetadataBaselines.empty());
  EXPECT_EQ(to_pretty(*list), "{\n  \"version\": \"0.2.0\",\n  \"boards\": []\n}");
}

TEST(BoardListJson, WritesThePrettyFileWithItsOmissions) {
  // Besides shuffled and unknown keys, the baselines hold b2 twice. Map keys are data, not record
  // fields, so the repeat is accepted and the later entry counts.
  const char* text = R"({
    "cloudMetadataBaselines": {"b2": {"name": "Two"}, "b1": {"name": "One", "parentId": "b2"},
                               "b2": {"name": "Two again", "parentId": null}},
    "boards": [{"id":"b1","name":"One","createdAt":"c","updatedAt":"u","parentId":"b2","future":1}],
    "lastMigration": null, "migrationHistory": [{"from":"0.1.0","to":"0.2.0","timestamp":"t","success":true,"by":"x"}],
    "version": "0.4.0", "newerKey": {"a": [1]}})";
  // The b2 entry reads "Two again" and has lost its null parentId, and b1 comes out ahead of b2
  // although b2 was read first. The version stays 0.4.0, since the default is for an absent key
  // only.
  EXPECT_EQ(pretty_round_trip(text),
            "{\n"
            "  \"version\": \"0.4.0\",\n"
            "  \"boards\": [\n"
            "    {\n"
            "      \"id\": \"b1\",\n"
            "      \"name\": \"One\",\n"
            "      \"createdAt\": \"c\",\n"
            "      \"updatedAt\": \"u\",\n"
            "      \"parentId\": \"b2\",\n"
            "      \"syncVersion\": 1,\n"
            "      \"synced\": false\n"
            "    }\n"
            "  ],\n"
            "  \"migrationHistory\": [\n"
            "    {\n"
            "      \"from\": \"0.1.0\",\n"
            "      \"to\": \"0.2.0\",\n"
            "      \"timestamp\": \"t\",\n"
            "      \"success\": true\n"
            "    }\n"
            "  ],\n"
            "  \"cloudMetadataBaselines\": {\n"
            "    \"b1\": {\n"
            "      \"name\": \"One\",\n"
            "      \"parentId\": \"b2\"\n"
            "    },\n"
            "    \"b2\": {\n"
            "      \"name\": \"Two again\"\n"
            "    }\n"
            "  }\n"
            "}");
  // An empty migrationHistory is written because the key was given, while empty baselines are
  // dropped even when given.
  EXPECT_EQ(pretty_round_trip(R"({"boards":[],"migrationHistory":[],"cloudMetadataBaselines":{},"lastMigration":"m"})"),
            "{\n  \"version\": \"0.2.0\",\n  \"boards\": [],\n  \"lastMigration\": \"m\",\n"
            "  \"migrationHistory\": []\n}");
}

// Null is no substitute for an absent key in version or cloudMetadataBaselines, although
// lastMigration accepts it. Inside a baseline entry, repeated fields fail as in any other record,
// unlike repeated entries of the map. Paths name a map entry by its key and a list entry by its
// index, as in cloudMetadataBaselines.b and migrationHistory[0].
TEST(BoardListJson, RefusesWhatTheFileMustNotHold) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {R"({"version":"0.4.0"})", "missing field `boards`"},
      {R"({"boards":[],"cloudMetadataBaselines":null})", "invalid type: null, expected a map at cloudMetadataBaselines"},
      {R"({"boards":[],"cloudMetadataBaselines":[]})", "invalid type: sequence, expected a map"},
      {R"({"boards":[],"cloudMetadataBaselines":{"b":{"parentId":"p"}}})", "missing field `name` at cloudMetadataBaselines.b"},
      {R"({"boards":[],"migrationHistory":[{"from":"a","to":"b","timestamp":"t"}]})",
       "missing field `success` at migrationHistory[0]"},
      {R"({"boards":[],"version":null})", "invalid type: null, expected a string at version"},
      {R"({"boards":null})", "invalid type: null, expected a sequence at boards"},
      {R"({"boards":[],"boards":[]})", "duplicate field `boards`"},
      {R"({"boards":[{"id":"b","name":"n","createdAt":"c","updatedAt":"u","name":"m"}]})", "duplicate field `name` at boards[0]"},
      {R"({"boards":[],"migrationHistory":[{"from":"a","from":"a","to":"b","timestamp":"t","success":true}]})",
       "duplicate field `from` at migrationHistory[0]"},
      {R"({"boards":[],"cloudMetadataBaselines":{"b":{"name":"x","name":"y"}}})", "duplicate field `name`"},
      {R"({"boards":[]}])", "trailing characters"},
      {R"(["0.4.0"])", "invalid length 1, expected struct BoardList with 5 elements"},
      {R"("boards")", "expected struct BoardList"},
      {R"({"boards":[],"migrationHistory":[5]})", "expected struct MigrationRecord at migrationHistory[0]"},
  };
  for (const auto& c : cases) EXPECT_THAT(pretty_round_trip(c.input), HasSubstr(c.error)) << c.input;
}

}  // namespace
}  // namespace quenza::model
