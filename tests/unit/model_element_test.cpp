// The rules every element kind shares: the tag, the shared keys, repeated and
// unknown keys, and the positional form.
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::element;
using testing::text_round_trip;
using testing::value_round_trip;
using testing::written;
using ::testing::HasSubstr;

// The "error: " prefix decides how run_cases compares a row, so a success text must be complete to
// the last key, while a failure may quote just a piece of its message.
struct Case {
  std::string name;
  std::string input;
  std::string expected;  // compact text, or "error: " and a part of the message
};

// Reads each input as an Element, writes it back and compares the resulting text. The checks are
// EXPECTs that print the row's name, so one failing row doesn't hide the rows after it.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = text_round_trip<Element>(c.input);
    // The searched text keeps its "error: " prefix, so the quoted piece must follow that prefix
    // directly. What comes after may be longer: "error: invalid length 16" also matches a message
    // that goes on past the number.
    if (c.expected.rfind("error: ", 0) == 0) EXPECT_THAT(got, HasSubstr(c.expected)) << c.name;
    else EXPECT_EQ(got, c.expected) << c.name;
  }
}

// A swatch's own key as spliced into inputs. kSwatchOut is the same key as spliced into expected
// texts; the two match because a color string is written back unchanged.
const std::string kSwatch = R"("color":"#fff")";
const std::string kSwatchOut = R"("color":"#fff")";

// The tag may follow the fields it governs, so both orders must give the same text. Kind names are
// case-sensitive, and a second tag fails even when it repeats the first. Arrays are left out of
// the non-object rows because they are a valid form, tested further down.
TEST(ElementJson, TheTagChoosesTheKindWhereverItStands) {
  run_cases({
      {"tag last",
       R"({"id":"e","x":1,"y":2,"width":30,"height":40,"zIndex":5,"color":"#fff","type":"swatch"})",
       written("swatch", kSwatchOut)},
      {"tag in the middle",
       R"({"id":"e","x":1,"y":2,"type":"swatch","width":30,"height":40,"zIndex":5,"color":"#fff"})",
       written("swatch", kSwatchOut)},
      {"capital letter", element("Swatch", kSwatch),
       "error: unknown variant `Swatch`, expected one of `image`, `note`, `todo`, `swatch`, "
       "`drawing`, `guide`, `column`, `link`, `connector` at type"},
      {"tag as a number", R"({"type":3,"id":"e"})", "error: invalid type: integer `3`"},
      {"tag null", R"({"type":null,"id":"e"})", "error: invalid type: null"},
      {"no tag", R"({"id":"e","x":1})", "error: missing field `type`"},
      {"tag twice", R"({"type":"swatch","type":"swatch"})", "error: duplicate field `type`"},
      {"not an object", "\"swatch\"", "error: invalid type: string \"swatch\", expected internally tagged enum Element"},
      {"number", "1.5", "error: invalid type: floating point `1.5`, expected internally tagged enum Element"},
      {"boolean", "true", "error: invalid type: boolean `true`, expected internally tagged enum Element"},
      {"null", "null", "error: invalid type: null, expected internally tagged enum Element"},
  });
}

// Strictness differs by key. A null locked or opacity counts as absent, but a null synced fails; a
// mirroredX of the wrong type is dropped, but a locked of 1 is an error. Keys belonging to other
// kinds are ignored whatever they hold. Repetition is an error even for equal values or for a
// lenient key whose first value would have been dropped.
TEST(ElementJson, SharedKeysFollowTheCommonRules) {
  // Integers given for float fields come back with a fraction (-2 becomes -2.0), whereas zIndex
  // refuses even 3.0. Its range row uses 2147483648, one above the largest 32-bit signed integer.
  // With both x and zIndex missing, x is the one reported.
  run_cases({
      {"defaults", element("swatch", kSwatch), written("swatch", kSwatchOut)},
      {"every shared key",
       R"({"type":"swatch","id":"e","x":1.25,"y":-2,"width":30,"height":40,"rotation":90,"zIndex":-3,)"
       R"("locked":false,"opacity":0.5,"mirroredX":true,"mirroredY":false,"syncVersion":9,"synced":true,"color":"#fff"})",
       R"({"type":"swatch","id":"e","x":1.25,"y":-2.0,"width":30.0,"height":40.0,"rotation":90.0,"zIndex":-3,)"
       R"("locked":false,"opacity":0.5,"color":"#fff","mirroredX":true,"mirroredY":false,"syncVersion":9,"synced":true})"},
      {"locked null is absent", element("swatch", kSwatch + R"(,"locked":null,"opacity":null)"),
       written("swatch", kSwatchOut)},
      {"synced null", element("swatch", kSwatch + R"(,"synced":null)"),
       "error: invalid type: null, expected a boolean at synced"},
      {"mirroredX of another kind", element("swatch", kSwatch + R"(,"mirroredX":1,"mirroredY":"yes")"),
       written("swatch", kSwatchOut)},
      {"locked as 1", element("swatch", kSwatch + R"(,"locked":1)"),
       "error: invalid type: integer `1`, expected a boolean at locked"},
      {"zIndex as 3.0",
       R"({"type":"swatch","id":"e","x":1,"y":2,"width":30,"height":40,"zIndex":3.0,"color":"#fff"})",
       "error: invalid type: floating point `3.0`, expected i32 at zIndex"},
      {"zIndex out of range",
       R"({"type":"swatch","id":"e","x":1,"y":2,"width":30,"height":40,"zIndex":2147483648,"color":"#fff"})",
       "error: invalid value: integer `2147483648`, expected i32 at zIndex"},
      {"x as a string", R"({"type":"swatch","id":"e","x":"1","y":2,"width":30,"height":40,"zIndex":3,"color":"#fff"})",
       "error: invalid type: string \"1\", expected f64 at x"},
      {"x before zIndex", R"({"type":"swatch","id":"e","y":2,"width":30,"height":40,"color":"#fff"})",
       "error: missing field `x`"},
      {"keys of another kind", element("swatch", kSwatch + R"(,"items":[],"src":5,"strokes":null)"),
       written("swatch", kSwatchOut)},
      {"repeated equal values", element("swatch", kSwatch + R"(,"rotation":0,"rotation":0)"),
       "error: duplicate field `rotation`"},
      {"repeated lenient key", element("swatch", kSwatch + R"(,"mirroredX":"a","mirroredX":true)"),
       "error: duplicate field `mirroredX`"},
  });
}

// The same text behaves differently by route: read directly as an Element it fails on the repeated
// key, but parsed into a JSON value first, the later value has already replaced the earlier one.
TEST(ElementJson, ArgumentsKeepTheLastOfRepeatedKeys) {
  // The base text already holds a zIndex of 5 and the color "#fff", so the appended pair repeats
  // both keys. zIndex repeats first and is the one named in the error.
  std::string text = element("swatch", kSwatch + R"(,"zIndex":7,"color":"#000")");
  EXPECT_THAT(text_round_trip<Element>(text), HasSubstr("duplicate field `zIndex`"));
  EXPECT_EQ(value_round_trip<Element>(text),
            R"({"type":"swatch","id":"e","x":1.0,"y":2.0,"width":30.0,"height":40.0,"rotation":0.0,)"
            R"("zIndex":7,"color":"#000","syncVersion":1,"synced":false})");
  // The last value also wins for an object nested in an array, and the note beside it still reads
  // as its own kind.
  auto list = json::parse_value("[" + text + "," + element("note", R"("title":"t","content":"c")") + "]");
  ASSERT_TRUE(list);
  auto elements = from_value<std::vector<Element>>(*list);
  ASSERT_TRUE(elements) << elements.message();
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(elements->size(), 2u);
  EXPECT_TRUE((*elements)[1].is<NoteElement>());
  EXPECT_EQ((*elements)[0].common().zIndex, 7);
}

// Lengths and positions leave out the tag. The "too short" array has 9 items and reports 8; the
// string "5" is at index 7 of the whole array and is reported at [6]. The minimum row stops after
// color, so the five trailing fields (mirroredX, mirroredY, title, syncVersion, synced) may be
// omitted, but nothing before them may, even when it is null.
TEST(ElementJson, PositionalFormStartsWithTheTag) {
  run_cases({
      {"swatch minimum", R"(["swatch","e",1,2,30,40,0,5,null,null,"#fff"])", written("swatch", kSwatchOut)},
      {"swatch in full", R"(["swatch","e",1,2,30,40,45,5,true,1,"#fff",true,null,"T",3,true])",
       R"({"type":"swatch","id":"e","x":1.0,"y":2.0,"width":30.0,"height":40.0,"rotation":45.0,"zIndex":5,)"
       R"("locked":true,"opacity":1.0,"color":"#fff","mirroredX":true,"title":"T","syncVersion":3,"synced":true})"},
      {"empty", "[]", "error: missing field `type`"},
      {"too short", R"(["swatch","e",1,2,30,40,0,5,null])",
       "error: invalid length 8, expected struct variant Element::Swatch with 15 elements"},
      {"too long", R"(["swatch","e",1,2,30,40,0,5,null,null,"#fff",null,null,null,1,false,1])",
       "error: invalid length 16"},
      {"unknown tag", R"(["sticker","e"])", "error: unknown variant `sticker`"},
      {"item of the wrong type", R"(["swatch","e",1,2,30,40,0,"5",null,null,"#fff"])",
       "error: invalid type: string \"5\", expected i32 at [6]"},
  });
}

// The shortest positional form of every kind, and one item fewer.
TEST(ElementJson, EveryKindReadsPositionally) {
  // The nine shared items after the tag, in order: id, x, y, width, height, rotation, zIndex,
  // locked, opacity. The two nulls must stay, since each item is known by its position alone.
  const std::string head = R"("e",1,2,30,40,0,5,null,null)";
  // Hides the outer Case inside this test. Each own list must end in an item without a comma,
  // because the shortened text is made by cutting at the last comma; an array such as [3,4] in
  // last place would be cut in half.
  struct Case {
    std::string type;
    std::string own;  // items after the shared ones
    std::string written_own;
    // Counts all fields of the kind, not just those given in the row. For column that is nine from
    // head, four of its own, and mirroredX, mirroredY, syncVersion and synced: 17.
    std::size_t fields;
  } cases[] = {
      {"image", R"("s",800,600,null,null,[0,0,1,1],null)",
       R"("src":"s","originalWidth":800.0,"originalHeight":600.0,"parentColumn":null,"crop":{"x":0.0,"y":0.0,"width":1.0,"height":1.0})", 23},
      {"note", R"("t","c",null)", R"("title":"t","content":"c")", 18},
      {"todo", R"([["i","x",true]],null)", R"("items":[{"id":"i","text":"x","completed":true}])", 17},
      {"swatch", R"("#fff")", R"("color":"#fff")", 15},
      {"column", R"("t",["a"],16,18)", R"("title":"t","children":["a"],"padding":16.0,"titleFontSize":18.0)", 17},
      {"link", R"("url",null,"https://x",  "L",null)", R"("linkType":"url","url":"https://x","label":"L")", 18},
      {"connector", R"(["free",1,2],["attached","a","top-1"],null,null,null,null,null,[3,4],null,null)",
       R"("startEndpoint":{"kind":"free","x":1.0,"y":2.0},"endEndpoint":{"kind":"attached","elementId":"a","anchor":"top-1"},"controlPoint":{"x":3.0,"y":4.0})", 23},
  };
  for (const auto& c : cases) {
    const std::string text = "[\"" + c.type + "\"," + head + "," + c.own + "]";
    EXPECT_EQ(text_round_trip<Element>(text), written(c.type, c.written_own)) << text;
    // Dropping the last item makes the array too short.
    const std::string shorter = text.substr(0, text.rfind(',')) + "]";
    // The message names the variant with a capital, so "image" has to become "Element::Image".
    // toupper returns an int, and the cast makes it a character again.
    EXPECT_THAT(text_round_trip<Element>(shorter),
                HasSubstr("expected struct variant Element::" + std::string(1, static_cast<char>(std::toupper(c.type[0]))) +
                          c.type.substr(1) + " with " + std::to_string(c.fields) + " elements"))
        << shorter;
  }
  // Drawing and guide stand outside the table because their own fields all have defaults: head
  // alone is enough, and the empty strokes, strings and lists are still written out.
  EXPECT_EQ(text_round_trip<Element>("[\"drawing\"," + head + "]"), written("drawing", R"("strokes":[])"));
  EXPECT_EQ(text_round_trip<Element>("[\"guide\"," + head + "]"),
            written("guide", R"("guideKind":"","enabledLines":[],"lineColor":"")"));
}

TEST(ElementJson, AccessorsSeeTheSharedFields) {
  auto e = from_text<Element>(element("link", R"("linkType":"url","label":"x")"));
  ASSERT_TRUE(e) << e.message();
  EXPECT_EQ(e->type(), "link");
  EXPECT_EQ(e->id(), "e");
  EXPECT_EQ(e->common().zIndex, 5);
  ASSERT_NE(e->get_if<LinkElement>(), nullptr);
  // Copies must not share their contents: a label changed through the copy leaves the original's
  // label as it was.
  Element copy = *e;
  copy.get_if<LinkElement>()->label = "changed";
  EXPECT_EQ(e->get_if<LinkElement>()->label, "x");
}

}  // namespace
}  // namespace quenza::model
