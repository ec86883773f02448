/*
 * Pins how a board file is read from JSON and written back, how broken files are refused, and how
 * a board text is assembled from element texts kept from an earlier write. The tables send input
 * through text_round_trip, which gives either the compact text or an error text, so one string
 * comparison covers reading and writing together. Where repeated keys matter, value_round_trip
 * takes the same text by way of a parsed JSON value, which follows another rule. The splicing test
 * goes the other way: it builds a board in code and uses its compact text as the reference for all
 * later comparisons.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::text_round_trip;
using testing::value_round_trip;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The smallest complete board object, used after a "board" key or as the first item of the array
// form. BOut is what it turns into once syncVersion and synced have taken their defaults, 1 and
// false.
const std::string B = R"({"id":"b","name":"n","createdAt":"c","updatedAt":"u"})";
const std::string BOut = R"({"id":"b","name":"n","createdAt":"c","updatedAt":"u","syncVersion":1,"synced":false})";

// Key order in the input does not matter, but the output order is fixed. A null viewport is left
// out, an unknown key is dropped, and whole numbers come back as doubles. In the array form
// position decides: [2,1e16,1.5e-7] becomes zoom 2.0, panX 1e16, panY 1.5e-7.
TEST(BoardDataJson, ReadsAndWritesTheBoardFile) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {R"({"board":)" + B + R"(,"elements":[]})", R"({"board":)" + BOut + R"(,"elements":[]})"},
      {R"({"board":)" + B + R"(,"elements":[],"viewport":null})", R"({"board":)" + BOut + R"(,"elements":[]})"},
      {R"({"viewport":{"panY":-250.5,"zoom":1,"panX":0},"elements":[],"board":)" + B + "}",
       R"({"board":)" + BOut + R"(,"elements":[],"viewport":{"zoom":1.0,"panX":0.0,"panY":-250.5}})"},
      {R"({"board":)" + B + R"(,"elements":[],"writtenBy":"a newer version"})" "\n",
       R"({"board":)" + BOut + R"(,"elements":[]})"},
      {"[" + B + R"(,[],[2,1e16,1.5e-7]])",
       R"({"board":)" + BOut + R"(,"elements":[],"viewport":{"zoom":2.0,"panX":1e16,"panY":1.5e-7}})"},
      {"[" + B + ",[],null]", R"({"board":)" + BOut + R"(,"elements":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_round_trip<BoardData>(c.input), c.expected) << c.input;
}

// An object may leave out viewport, but the array form needs all three items, so a missing
// viewport must be spelled null there. When board and elements are both absent, board is the one
// reported. 1e400 does not fit a double and is refused instead of turning into infinity.
TEST(BoardDataJson, RefusesBrokenBoardFiles) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {R"({"board":)" + B + "}", "missing field `elements`"},
      {R"({"viewport":null})", "missing field `board`"},
      {R"({"board":)" + B + R"(,"elements":[],"viewport":{"zoom":1,"panY":0}})",
       "missing field `panX` at viewport"},
      {R"({"board":)" + B + R"(,"elements":[],"viewport":{"zoom":"1","panX":0,"panY":0}})",
       "invalid type: string \"1\", expected f64 at viewport.zoom"},
      {R"({"board":)" + B + R"(,"elements":[],"viewport":{"zoom":null,"panX":0,"panY":0}})",
       "invalid type: null, expected f64 at viewport.zoom"},
      {R"({"board":)" + B + R"(,"elements":[],"elements":[]})", "duplicate field `elements`"},
      {R"({"board":)" + B + R"(,"elements":[]} {"board":1})", "trailing characters at line 1 column"},
      {R"({"board":)" + B + R"(,"elements":{}})", "invalid type: map, expected a sequence at elements"},
      {R"({"board":)" + B + R"(,"elements":null})", "invalid type: null, expected a sequence at elements"},
      {R"({"board":{"id":"b","name":"n","createdAt":"c"},"elements":[]})", "missing field `updatedAt` at board"},
      {R"({"board":)" + B + R"(,"elements":[{"type":"note"}]})", "missing field `id` at elements[0]"},
      {"[" + B + ",[]]", "invalid length 2, expected struct BoardData with 3 elements"},
      {"[" + B + ",[],null,null]", "invalid length 4, expected struct BoardData with 3 elements"},
      {"[" + B + ",[],[1,2]]", "invalid length 2, expected struct ViewportState with 3 elements"},
      {"42", "invalid type: integer `42`, expected struct BoardData"},
      {"", "unexpected end of input"},
      {R"({"board":)" + B + R"(,"elements":[],"viewport":{"zoom":1e400,"panX":0,"panY":0}})",
       "number out of range"},
  };
  // A substring match lets the rows skip the "error: " prefix and the exact column number.
  for (const auto& c : cases)
    EXPECT_THAT(text_round_trip<BoardData>(c.input), HasSubstr(c.error)) << c.input;
}

// The image migration rewrites board files in the pretty layout; both layouts
// read back to the same record.
TEST(BoardDataJson, PrettyFileReadsBackToTheSameRecord) {
  // Inside the raw string \n is a two-character JSON escape, so the parsed content holds a real
  // line break that both layouts must escape again.
  std::string text = R"({"board":)" + B + R"(,"elements":[)" +
                     testing::element("note", R"("title":"","content":"a\nb")") +
                     R"(],"viewport":{"zoom":1,"panX":0,"panY":0}})";
  auto data = from_text<BoardData>(text);
  ASSERT_TRUE(data) << data.message();
  std::string pretty = to_pretty(*data);
  EXPECT_THAT(pretty, StartsWith("{\n  \"board\": {\n    \"id\": \"b\",\n"));
  // The pretty text ends at the brace, with no line break after it.
  EXPECT_EQ(pretty.back(), '}');
  auto again = from_text<BoardData>(pretty);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(*again, *data);
  // Comparing the texts as well keeps the check from resting on operator== alone.
  EXPECT_EQ(to_compact(*again), to_compact(*data));
}

TEST(BoardDataJson, ArgumentsKeepTheLastOfRepeatedKeys) {
  std::string text = R"({"board":)" + B + R"(,"elements":[)" +
                     testing::element("swatch", R"("color":"#fff")") + R"(],"elements":[]})";
  EXPECT_THAT(text_round_trip<BoardData>(text), HasSubstr("duplicate field `elements`"));
  // The swatch sits in the first elements list; the second, empty list replaces it when the text
  // becomes a JSON value.
  EXPECT_EQ(value_round_trip<BoardData>(text), R"({"board":)" + BOut + R"(,"elements":[]})");
  // The same rule one level down: zoom is first 2, then 0.5, and 0.5 must remain.
  auto viewport = json::parse_value(R"({"zoom":2,"panX":1,"panY":2,"zoom":0.5})");
  ASSERT_TRUE(viewport);
  auto v = from_value<ViewportState>(*viewport);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->zoom, 0.5);
}

// A value built in code (not parsed from text) can hold an infinity; no record
// takes it, so none can be written as null into a file.
TEST(BoardDataJson, ValuesWithNonFiniteNumbersAreRefused) {
  // JSON text has no way to spell infinity, so the value is built by hand. The other two keys are
  // valid, which leaves zoom as the only possible cause of the error.
  boost::json::value v = {{"zoom", std::numeric_limits<double>::infinity()}, {"panX", 0}, {"panY", 0}};
  auto r = from_value<ViewportState>(v);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.message(), HasSubstr("expected a finite f64 at zoom"));
}

// A board written with some element texts taken from an earlier write is
// byte for byte the board written whole, and says where each element lies.
TEST(BoardDataJson, SplicedTextIsTheCompactFormAndLocatesEachElement) {
  BoardData data;
  data.board.id = "b";
  data.board.name = "n \"quoted\"";
  NoteElement a;
  a.id = "a";
  a.title = "t";
  // Escapes and multi-byte characters make byte, character and source lengths differ, so a span
  // counted in anything but output bytes would cut the text in the wrong place.
  a.content = "line\nbreak, tab\t, \u00e9 and \U0001F600";
  a.width = a.height = 1;
  SwatchElement s;
  s.id = "s";
  s.color = "#ffffff";
  s.width = s.height = 2.5;
  TodoElement t;
  t.id = "t";
  t.items = {{"i1", "one", false, 0}, {"i2", "two", true, 1}};
  t.width = t.height = 3;
  data.elements = {a, s, t};
  data.viewport = ViewportState{1.5, -2, 3};
  // The views collected in `texts` point into this string, so it must stay alive and unchanged
  // until the last splice.
  const std::string whole = to_compact(data);

  std::vector<TextSpan> spans;
  EXPECT_EQ(to_compact_spliced(data, {}, spans), whole);
  // Stops the test here on a wrong count, because the loop below indexes three spans.
  ASSERT_EQ(spans.size(), 3u);
  std::vector<std::string_view> texts;
  for (std::size_t k = 0; k < 3; ++k) {
    texts.push_back(std::string_view(whole).substr(spans[k].offset, spans[k].size));
    EXPECT_EQ(texts[k], to_compact(data.elements[k])) << k;
  }

  // Every element, some, or none from the earlier text; an empty text or a
  // missing one means "serialise it".
  const std::vector<std::vector<std::string_view>> known = {
      texts, {texts[0], {}, texts[2]}, {{}, texts[1]}, {}, {{}, {}, {}}};
  // For {{}, texts[1]} the first element is serialised because its text is empty and the third
  // because the list ends before it.
  for (const auto& k : known) {
    std::vector<TextSpan> again;
    EXPECT_EQ(to_compact_spliced(data, k, again), whole) << k.size();
    EXPECT_EQ(again.size(), 3u);
  }
  // Written into a buffer handed on from an earlier text, whose content goes.
  std::vector<TextSpan> into_buffer;
  // The buffer starts at twice the needed length, so any content not cleared would show up as x
  // characters in the result.
  EXPECT_EQ(to_compact_spliced(data, texts, into_buffer, std::string(whole.size() * 2, 'x')), whole);

  // `texts` still has three entries and `spans` three results from the first call; with no
  // elements left, the former must be ignored and the latter emptied.
  data.elements.clear();
  data.viewport.reset();
  EXPECT_EQ(to_compact_spliced(data, texts, spans), to_compact(data));
  EXPECT_TRUE(spans.empty());
}

}  // namespace
}  // namespace quenza::model
