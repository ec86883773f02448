/*
 * Pins the JSON form of a single board: defaults, key order, omitted keys, refused types, repeated
 * keys, the positional array form and the pretty layout. Most tests extend one shared set of
 * required keys through board() and compare the text that text_round_trip returns, with run_cases
 * choosing between an exact and a partial comparison. Reading from text and reading from a JSON
 * value are checked side by side where they differ, which is on repeated keys. The last two tests
 * work on the record itself, for a round trip through a JSON value and for independent copies.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::text_round_trip;
using testing::value_round_trip;
using ::testing::HasSubstr;

// The four required keys without braces, so further keys can be put before or after them. Strings
// come back unchanged, which is why kHeadOut can be a plain copy; it must stay below kHead, since
// the two are initialised in the order they are written.
const std::string kHead = R"("id":"b1","name":"Ideas","createdAt":"2026-01-01T00:00:00+00:00","updatedAt":"u")";
const std::string kHeadOut = kHead;
// The comma is added only when there is something to follow it, because a trailing comma would
// make the JSON invalid.
std::string board(std::string_view extra) {
  return "{" + kHead + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

struct Case {
  std::string name;
  std::string input;
  std::string expected;  // the compact text, or "error: " and a part of the message
};

// rfind with position 0 tests for a prefix. Error rows are matched with the prefix included, so
// the message part has to start right after "error: ", while success rows must match to the last
// character. EXPECT is used so that one failing row does not hide the rest.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = text_round_trip<Board>(c.input);
    if (c.expected.rfind("error: ", 0) == 0) EXPECT_THAT(got, HasSubstr(c.expected)) << c.name;
    else EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Absent and empty are different things: a null settings disappears from the output, while {} is
// written back as {}. Optional booleans set to false are written too. The key sync_version is
// unknown here, so its 7 is dropped and syncVersion keeps its default of 1.
TEST(BoardJson, ReadsDefaultsAndWritesKeysInDeclarationOrder) {
  run_cases({
      {"only required", board(""), "{" + kHeadOut + R"(,"syncVersion":1,"synced":false})"},
      {"every key, shuffled",
       R"({"placementPending":true,"sortKey":"a0","isTemplate":false,"userId":"u1","cloudId":"c1",)"
       R"("synced":true,"syncVersion":-1,"isCollapsed":false,"parentId":"p",)"
       R"("settings":{"defaultTodoColor":"#222","backgroundColor":{"dark":"#000","light":"#fff"},)"
       R"("defaultNoteColor":"#111"},)" +
           kHead + "}",
       "{" + kHeadOut +
           R"(,"settings":{"backgroundColor":{"light":"#fff","dark":"#000"},"defaultNoteColor":"#111",)"
           R"("defaultTodoColor":"#222"},"parentId":"p","isCollapsed":false,"syncVersion":-1,)"
           R"("synced":true,"cloudId":"c1","userId":"u1","isTemplate":false,"sortKey":"a0",)"
           R"("placementPending":true})"},
      {"settings last is written fifth", R"({"id":"b1","name":"Ideas","createdAt":"2026-01-01T00:00:00+00:00","updatedAt":"u","syncVersion":3,"settings":{}})",
       "{" + kHeadOut + R"(,"settings":{},"syncVersion":3,"synced":false})"},
      {"empty background record kept", board(R"("settings":{"backgroundColor":{}})"),
       "{" + kHeadOut + R"(,"settings":{"backgroundColor":{}},"syncVersion":1,"synced":false})"},
      {"null optionals are absent",
       board(R"("settings":null,"parentId":null,"isCollapsed":null,"cloudId":null,"userId":null,"isTemplate":null,"sortKey":null,"placementPending":null)"),
       "{" + kHeadOut + R"(,"syncVersion":1,"synced":false})"},
      {"null inside settings", board(R"("settings":{"backgroundColor":null,"defaultNoteColor":null})"),
       "{" + kHeadOut + R"(,"settings":{},"syncVersion":1,"synced":false})"},
      {"unknown keys dropped", board(R"("sync_version":7,"sortOrder":2,"extra":{"deep":[1,{"a":null}]})"),
       "{" + kHeadOut + R"(,"syncVersion":1,"synced":false})"},
  });
}

// Missing keys are reported in declaration order: with name and createdAt both absent, name is
// named. A default applies only to an absent key, so null for syncVersion or synced fails. A
// number with a fraction or exponent is a wrong type even when whole, as in 2.0, whereas an
// integer outside the 32-bit range, such as 2147483648, is a wrong value.
TEST(BoardJson, RefusesWrongTypesAndNamesTheKey) {
  run_cases({
      {"missing name first", R"({"id":"b","updatedAt":"u"})", "error: missing field `name`"},
      {"missing updatedAt", R"({"id":"b","name":"n","createdAt":"c"})", "error: missing field `updatedAt`"},
      {"syncVersion fraction", board(R"("syncVersion":2.0)"),
       "error: invalid type: floating point `2.0`, expected i32 at syncVersion"},
      {"syncVersion exponent", board(R"("syncVersion":1e2)"), "error: invalid type: floating point `100.0`"},
      {"syncVersion string", board(R"("syncVersion":"2")"), "error: invalid type: string \"2\", expected i32"},
      {"syncVersion too large", board(R"("syncVersion":2147483648)"),
       "error: invalid value: integer `2147483648`, expected i32 at syncVersion"},
      {"syncVersion too small", board(R"("syncVersion":-2147483649)"), "error: invalid value"},
      {"syncVersion huge literal", board(R"("syncVersion":99999999999999999999999)"), "error: invalid value"},
      {"syncVersion null", board(R"("syncVersion":null)"), "error: invalid type: null, expected i32"},
      {"synced null", board(R"("synced":null)"), "error: invalid type: null, expected a boolean at synced"},
      {"synced as 1", board(R"("synced":1)"), "error: invalid type: integer `1`, expected a boolean"},
      {"name null", R"({"id":"b","name":null,"createdAt":"c","updatedAt":"u"})", "error: invalid type: null, expected a string at name"},
      {"settings as string", board(R"("settings":"dark")"), "error: invalid type: string \"dark\", expected struct BoardSettings at settings"},
      {"background colour number", board(R"("settings":{"backgroundColor":{"light":5}})"),
       "error: invalid type: integer `5`, expected a string at settings.backgroundColor.light"},
      {"not an object", "\"board\"", "error: invalid type: string \"board\", expected struct Board"},
      {"null", "null", "error: invalid type: null, expected struct Board"},
  });
}

// A repeat counts by the key alone: the same id given again, or parentId null twice, still fails
// in text.
TEST(BoardJson, RepeatedKeysFailInTextAndKeepTheLastInArguments) {
  for (const char* extra : {R"("id":"b1")", R"("parentId":null,"parentId":null)",
                            R"("isTemplate":true,"isTemplate":true)"}) {
    std::string text = board(extra);
    EXPECT_THAT(text_round_trip<Board>(text), HasSubstr("error: duplicate field")) << text;
    EXPECT_THAT(value_round_trip<Board>(text), ::testing::StartsWith("{")) << text;
  }
  // Nested records follow the same rule, and the message ends with the path of the record that
  // holds the repeat.
  EXPECT_EQ(text_round_trip<Board>(board(R"("settings":{"defaultNoteColor":"a","defaultNoteColor":"b"})")),
            "error: duplicate field `defaultNoteColor` at settings");
  // The head already has the name Ideas, so Later comes second and wins.
  EXPECT_EQ(value_round_trip<Board>(board(R"("name":"Later")")),
            R"({"id":"b1","name":"Later","createdAt":"2026-01-01T00:00:00+00:00","updatedAt":"u","syncVersion":1,"synced":false})");
}

// Items are matched to fields by position, in the order the keys are written. The first eleven, up
// to userId, must be present, with null standing for an unset optional; the last three may be left
// off. Here item 5 is parentId, item 7 syncVersion and item 10 userId, counting from 0.
TEST(BoardJson, ReadsThePositionalForm) {
  EXPECT_EQ(text_round_trip<Board>(R"(["b","n","c","u",null,"p",null,4,true,null,"usr"])"),
            R"({"id":"b","name":"n","createdAt":"c","updatedAt":"u","parentId":"p","syncVersion":4,"synced":true,"userId":"usr"})");
  // Nested records may be arrays as well: ["#fff",null] sets only the light background, and the
  // third settings item is defaultTodoColor.
  EXPECT_EQ(text_round_trip<Board>(R"(["b","n","c","u",[["#fff",null],null,"#1"],null,null,1,false,null,null,true,"k",false])"),
            R"({"id":"b","name":"n","createdAt":"c","updatedAt":"u","settings":{"backgroundColor":{"light":"#fff"},"defaultTodoColor":"#1"},"syncVersion":1,"synced":false,"isTemplate":true,"sortKey":"k","placementPending":false})");
  // Ten items are one short of userId, though the message gives the full count of 14.
  EXPECT_EQ(text_round_trip<Board>(R"(["b","n","c","u",null,null,null,1,false,null])"),
            "error: invalid length 10, expected struct Board with 14 elements");
  EXPECT_THAT(text_round_trip<Board>(R"(["b","n","c","u",null,null,null,1,false,null,null,null,null,null,1])"),
              HasSubstr("invalid length 15"));
  // As an array the background needs both of its items, unlike the object form, where {} is
  // accepted.
  EXPECT_THAT(text_round_trip<Board>(R"(["b","n","c","u",[[],null,null],null,null,1,false,null,null])"),
              HasSubstr("expected struct BackgroundColors with 2 elements"));
  // With no key name to show, the path gives the index of the item.
  EXPECT_THAT(text_round_trip<Board>(R"(["b","n","c","u",null,null,null,1.5,false,null,null])"),
              HasSubstr("invalid type: floating point `1.5`, expected i32 at [7]"));
}

TEST(BoardJson, PrettyAndValueFormsCarryTheSameKeys) {
  auto b = from_text<Board>(board(R"("settings":{},"isTemplate":false)"));
  ASSERT_TRUE(b) << b.message();
  EXPECT_EQ(to_pretty(*b),
            "{\n"
            "  \"id\": \"b1\",\n"
            "  \"name\": \"Ideas\",\n"
            "  \"createdAt\": \"2026-01-01T00:00:00+00:00\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"settings\": {},\n"
            "  \"syncVersion\": 1,\n"
            "  \"synced\": false,\n"
            "  \"isTemplate\": false\n"
            "}");
  boost::json::value v = to_value(*b);
  // Four required keys plus settings, syncVersion, synced and isTemplate; unset optionals are
  // absent from the value instead of being stored as null.
  EXPECT_EQ(v.as_object().size(), 8u);
  EXPECT_TRUE(v.at("settings").as_object().empty());
  auto back = from_value<Board>(v);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *b);
}

// The change is made three levels down, so a nested record shared between the copies would show up
// in the original.
TEST(BoardJson, CopiesShareNothing) {
  auto b = from_text<Board>(board(R"("settings":{"backgroundColor":{"light":"#fff"}})"));
  ASSERT_TRUE(b);
  Board copy = *b;
  copy.settings->backgroundColor->light = "#000";
  copy.name += "!";
  EXPECT_EQ(*b->settings->backgroundColor->light, "#fff");
  EXPECT_EQ(b->name, "Ideas");
}

}  // namespace
}  // namespace quenza::model
