// Each kind's own keys: what reads, what fails, and the exact text written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::element;
using testing::text_round_trip;
using testing::written;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A row holds only what differs between kinds; element() and written() put the shared keys around
// it, for the input and for the expected text.
struct Case {
  std::string input;     // the kind's own keys (and extras), after the shared ones
  std::string expected;  // the kind's own keys as written, or "error: ..."
};

// For error rows the 7 characters of "error: " are cut off and the rest may appear anywhere in the
// message, so "expected f64 at crop.x" matches without saying what was found instead. Success rows
// compare the whole element, which also pins key order and omitted keys.
void run_kind(std::string_view type, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = text_round_trip<Element>(element(type, c.input));
    if (c.expected.rfind("error: ", 0) == 0)
      EXPECT_THAT(got, AllOf(StartsWith("error: "), HasSubstr(c.expected.substr(7))))
          << type << ": " << c.input;
    else
      EXPECT_EQ(got, written(type, c.expected)) << type << ": " << c.input;
  }
}

// The three required image keys, without a trailing comma so rows can append more. On output the
// sizes become doubles and parentColumn appears as null even when it was not given; other unset
// optionals are left out.
const std::string kImage = R"("src":"a.png","originalWidth":800,"originalHeight":600)";
const std::string kImageOut = R"("src":"a.png","originalWidth":800.0,"originalHeight":600.0,"parentColumn":null)";

// Optional keys differ in strictness. A wrong type in title, isPlaceholder or crop fails the
// element, while in originalSrc or pendingOptimization it only makes the key count as absent.
// Values are not range-checked: an empty src and a width of -1.5 are kept.
TEST(ImageElementJson, OwnKeys) {
  // A crop may be an object or an array of x, y, width and height. All four are needed in both
  // forms, and unknown keys such as unit are skipped. The last row shows that leniency does not
  // extend to repeats: pendingOptimization given as "a" and then true fails, though "a" alone
  // would just be dropped.
  run_kind("image", {
      {kImage, kImageOut},
      {R"("src":"","originalWidth":-1.5,"originalHeight":1e16)",
       R"("src":"","originalWidth":-1.5,"originalHeight":1e16,"parentColumn":null)"},
      {kImage + R"(,"parentColumn":"col","thumbnailSrc":"t","crop":{"x":0.1,"y":0,"width":0.5,"height":0.75},)"
                R"("title":"T","isPlaceholder":false,"mirroredX":true,"pendingOptimization":true,"originalSrc":"o")",
       R"("src":"a.png","originalWidth":800.0,"originalHeight":600.0,"parentColumn":"col","thumbnailSrc":"t",)"
       R"("crop":{"x":0.1,"y":0.0,"width":0.5,"height":0.75},"title":"T","isPlaceholder":false,"mirroredX":true,)"
       R"("pendingOptimization":true,"originalSrc":"o")"},
      {kImage + R"(,"parentColumn":null,"crop":null,"isPlaceholder":null,"title":null)", kImageOut},
      {kImage + R"(,"originalSrc":5,"pendingOptimization":"yes")", kImageOut},
      {kImage + R"(,"crop":[0,0,1,1])", kImageOut + R"(,"crop":{"x":0.0,"y":0.0,"width":1.0,"height":1.0})"},
      {kImage + R"(,"crop":{"x":0,"y":0,"width":1,"height":1,"unit":"px"})",
       kImageOut + R"(,"crop":{"x":0.0,"y":0.0,"width":1.0,"height":1.0})"},
      {R"("originalWidth":800,"originalHeight":600)", "error: missing field `src`"},
      {R"("src":"a","originalWidth":800)", "error: missing field `originalHeight`"},
      {R"("src":null,"originalWidth":800,"originalHeight":600)", "error: invalid type: null, expected a string at src"},
      {kImage + R"(,"title":5)", "error: invalid type: integer `5`, expected a string at title"},
      {kImage + R"(,"isPlaceholder":"true")", "error: invalid type: string \"true\", expected a boolean at isPlaceholder"},
      {kImage + R"(,"crop":[0,0,1])", "error: invalid length 3, expected struct CropRect with 4 elements at crop"},
      {kImage + R"(,"crop":[0,0,1,1,1])", "error: invalid length 5, expected struct CropRect with 4 elements"},
      {kImage + R"(,"crop":{"x":0,"y":0,"width":1})", "error: missing field `height` at crop"},
      {kImage + R"(,"crop":"full")", "error: invalid type: string \"full\", expected struct CropRect at crop"},
      {kImage + R"(,"crop":{"x":"0","y":0,"width":1,"height":1})", "error: expected f64 at crop.x"},
      {kImage + R"(,"pendingOptimization":"a","pendingOptimization":true)",
       "error: duplicate field `pendingOptimization`"},
  });
}

// title, content and color are strict, while colorSlotIndex and roadmapRef are dropped when they
// do not fit. The written order is title, content, color, the mirror flag, then the two lenient
// keys, whatever the input order.
TEST(NoteElementJson, OwnKeys) {
  const std::string note = R"("title":"","content":"")";
  const std::string out = R"("title":"","content":"")";
  // A slot index must be an integer that fits 64 signed bits: -9223372036854775808 is kept,
  // 9223372036854775808 is dropped, and so is 3.0 although it is whole. A roadmap reference needs
  // upper-case RM- and three to six digits with nothing around them: RM-123 and RM-123456 stay,
  // RM-12 and RM-1234567 go.
  run_kind("note", {
      {note, out},
      {R"("content":"c","title":"t","color":"#fde68a","colorSlotIndex":3,"roadmapRef":"RM-123","mirroredY":false)",
       R"("title":"t","content":"c","color":"#fde68a","mirroredY":false,"colorSlotIndex":3,"roadmapRef":"RM-123")"},
      {note + R"(,"colorSlotIndex":-1,"roadmapRef":"RM-123456")", out + R"(,"colorSlotIndex":-1,"roadmapRef":"RM-123456")"},
      {note + R"(,"color":null)", out},
      {note + R"(,"colorSlotIndex":3.0)", out},
      {note + R"(,"colorSlotIndex":"3")", out},
      {note + R"(,"colorSlotIndex":true)", out},
      {note + R"(,"colorSlotIndex":null)", out},
      {note + R"(,"colorSlotIndex":9223372036854775808)", out},
      {note + R"(,"colorSlotIndex":-9223372036854775808)", out + R"(,"colorSlotIndex":-9223372036854775808)"},
      {note + R"(,"roadmapRef":"RM-12")", out},
      {note + R"(,"roadmapRef":"RM-1234567")", out},
      {note + R"(,"roadmapRef":"rm-123")", out},
      {note + R"(,"roadmapRef":"RM-12a")", out},
      {note + R"(,"roadmapRef":" RM-123")", out},
      {note + R"(,"roadmapRef":123)", out},
      {note + R"(,"items":[1])", out},
      {R"("title":"t")", "error: missing field `content`"},
      {R"("title":null,"content":"")", "error: invalid type: null, expected a string at title"},
      {note + R"(,"color":255)", "error: invalid type: integer `255`, expected a string at color"},
      {note + R"(,"colorSlotIndex":"x","colorSlotIndex":1)", "error: duplicate field `colorSlotIndex`"},
  });
  // Written out by hand because element() supplies the shared keys and zIndex must be missing
  // here. title is missing as well, so the message also shows that shared keys are checked before
  // the kind's own.
  EXPECT_THAT(text_round_trip<Element>(R"({"type":"note","id":"e","x":1,"y":2,"width":3,"height":4,"content":""})"),
              HasSubstr("missing field `zIndex`"));
}

// The color must be a string but its content is not checked, so "" and "x" pass. A title of the
// wrong type is dropped, unlike in an image, where it fails.
TEST(SwatchElementJson, OwnKeys) {
  // An empty title is kept, since empty is not absent. Giving title as 7 and then "t" fails as a
  // repeat, even though the 7 alone would be ignored.
  run_kind("swatch", {
      {R"("color":"#ff0000")", R"("color":"#ff0000")"},
      {R"("color":"","title":"")", R"("color":"","title":"")"},
      {R"("color":"#f00","title":7)", R"("color":"#f00")"},
      {R"("color":"#f00","title":true)", R"("color":"#f00")"},
      {R"("color":"#f00","title":null)", R"("color":"#f00")"},
      {R"("title":"t","mirroredY":true,"color":"x")", R"("color":"x","mirroredY":true,"title":"t")"},
      {"", "error: missing field `color`"},
      {R"("color":null)", "error: invalid type: null, expected a string at color"},
      {R"("color":16711680)", "error: invalid type: integer `16711680`, expected a string at color"},
      {R"("color":"#f00","title":7,"title":"t")", "error: duplicate field `title`"},
  });
}

// linkType is free text, so "mail" is kept, and it does not decide which other keys are needed: a
// board link without targetBoardId is accepted. Only linkType and label are required, and linkType
// is reported first when both are missing.
TEST(LinkElementJson, OwnKeys) {
  // Nulls in the three optional keys disappear from the output, but a number in url fails.
  run_kind("link", {
      {R"("linkType":"board","label":"Go")", R"("linkType":"board","label":"Go")"},
      {R"("label":"L","url":"https://a.b","targetBoardId":"b2","linkType":"url","previewImageSrc":"icon:globe")",
       R"("linkType":"url","targetBoardId":"b2","url":"https://a.b","label":"L","previewImageSrc":"icon:globe")"},
      {R"("linkType":"mail","label":"","url":null,"targetBoardId":null,"previewImageSrc":null)",
       R"("linkType":"mail","label":"")"},
      {R"("linkType":"board")", "error: missing field `label`"},
      {"", "error: missing field `linkType`"},
      {R"("linkType":null,"label":"x")", "error: invalid type: null, expected a string at linkType"},
      {R"("linkType":"url","label":"x","url":42)", "error: invalid type: integer `42`, expected a string at url"},
      {R"("linkType":"url","label":"x","previewImageSrc":"a","previewImageSrc":"a")",
       "error: duplicate field `previewImageSrc`"},
  });
}

// items is required and strict down to each entry, so one broken item fails the element. title and
// colorSlotIndex are lenient, color is strict, and indent inside an item has a leniency of its
// own.
TEST(TodoElementJson, OwnKeysAndItems) {
  // A numeric indent is rounded with halves going away from zero, 1.5 to 2 and -2.5 to -3, and
  // then limited to the 64-bit range, so 1e300 becomes 9223372036854775807. A string or null
  // indent is dropped. colorSlotIndex is not converted like this: 2.0 and 9223372036854775808 are
  // both dropped. An item may be an array whose last entry, indent, can be left off: three entries
  // pass, two or five fail.
  run_kind("todo", {
      {R"("items":[])", R"("items":[])"},
      {R"("items":[{"id":"i","text":"Milk","completed":false,"indent":0}],"colorSlotIndex":0)",
       R"("items":[{"id":"i","text":"Milk","completed":false,"indent":0}],"colorSlotIndex":0)"},
      {R"("items":[{"completed":true,"text":"","id":"a","extra":1},["b","B",false],["c","C",true,2]],"color":"#fff","title":"")",
       R"("items":[{"id":"a","text":"","completed":true},{"id":"b","text":"B","completed":false},)"
       R"({"id":"c","text":"C","completed":true,"indent":2}],"color":"#fff","title":"")"},
      {R"("items":[{"id":"a","text":"t","completed":false,"indent":1.5},{"id":"b","text":"t","completed":false,"indent":-1.5},)"
       R"({"id":"c","text":"t","completed":false,"indent":0.4},{"id":"d","text":"t","completed":false,"indent":1e300},)"
       R"({"id":"e","text":"t","completed":false,"indent":-2.5},{"id":"f","text":"t","completed":false,"indent":"1"},)"
       R"({"id":"g","text":"t","completed":false,"indent":null},{"id":"h","text":"t","completed":false,"indent":18446744073709551615}])",
       R"("items":[{"id":"a","text":"t","completed":false,"indent":2},{"id":"b","text":"t","completed":false,"indent":-2},)"
       R"({"id":"c","text":"t","completed":false,"indent":0},{"id":"d","text":"t","completed":false,"indent":9223372036854775807},)"
       R"({"id":"e","text":"t","completed":false,"indent":-3},{"id":"f","text":"t","completed":false},)"
       R"({"id":"g","text":"t","completed":false},{"id":"h","text":"t","completed":false,"indent":9223372036854775807}])"},
      {R"("items":[],"title":5,"colorSlotIndex":2.0,"color":null)", R"("items":[])"},
      {R"("items":[],"title":null,"colorSlotIndex":"2")", R"("items":[])"},
      {R"("items":[],"colorSlotIndex":9223372036854775808)", R"("items":[])"},
      {R"("items":[],"colorSlotIndex":-1)", R"("items":[],"colorSlotIndex":-1)"},
      {"", "error: missing field `items`"},
      {R"("items":null)", "error: invalid type: null, expected a sequence at items"},
      {R"("items":{})", "error: invalid type: map, expected a sequence at items"},
      {R"("items":[{"id":"i","text":"t"}])", "error: missing field `completed` at items[0]"},
      {R"("items":[{"id":"i","text":"t","completed":null}])",
       "error: invalid type: null, expected a boolean at items[0].completed"},
      {R"("items":["milk"])", "error: invalid type: string \"milk\", expected struct TodoItem at items[0]"},
      {R"("items":[["a","b"]])", "error: invalid length 2, expected struct TodoItem with 4 elements"},
      {R"("items":[["a","b",true,1,2]])", "error: invalid length 5"},
      {R"("items":[{"id":"i","id":"j","text":"t","completed":true}])", "error: duplicate field `id` at items[0]"},
      {R"("items":[],"color":5)", "error: invalid type: integer `5`, expected a string at color"},
  });
  // items is absent too, yet the shared zIndex is what gets reported.
  EXPECT_THAT(text_round_trip<Element>(R"({"type":"todo","id":"t","x":0,"y":0,"width":1,"height":1})"),
              HasSubstr("missing field `zIndex`"));
  // Spelled out in full, without the helpers, to fix where the shared keys go: rotation takes its
  // default 0.0 and sits before zIndex, and syncVersion and synced follow the kind's own keys.
  EXPECT_EQ(text_round_trip<Element>(R"({"type":"todo","id":"t","x":0,"y":0,"width":200,"height":80,"zIndex":3,"items":[{"id":"i","text":"Milk","completed":false,"indent":0}],"colorSlotIndex":0})"),
            R"({"type":"todo","id":"t","x":0.0,"y":0.0,"width":200.0,"height":80.0,"rotation":0.0,"zIndex":3,"items":[{"id":"i","text":"Milk","completed":false,"indent":0}],"colorSlotIndex":0,"syncVersion":1,"synced":false})");
}

// No key of its own is required for a drawing. A strokes value that is absent or not a list reads
// as an empty list, and a broken stroke is dropped by itself while its neighbours stay.
TEST(DrawingElementJson, StrokesReadLeniently) {
  // Used on both sides of a broken stroke below, to show that reading goes on after the one that
  // is dropped.
  const std::string s1 = R"({"color":"#000","width":2,"points":[0,0,10.5,0]})";
  const std::string s1out = R"({"color":"#000","width":2.0,"points":[0.0,0.0,10.5,0.0]})";
  // Within a stroke width and points are needed, and a single null among the points drops the
  // stroke. A missing or wrong color becomes "", a wrong alpha is left out, and an alpha of 2 is
  // kept as given. The array form needs exactly color, alpha, width and points. Repeated keys
  // inside a stroke keep the last, so width "a" followed by 2 reads as 2.0, but repeating strokes
  // or viewWidth on the element fails.
  run_kind("drawing", {
      {"", R"("strokes":[])"},
      {R"("strokes":null)", R"("strokes":[])"},
      {R"("strokes":5)", R"("strokes":[])"},
      {R"("strokes":"x")", R"("strokes":[])"},
      {R"("strokes":{})", R"("strokes":[])"},
      {R"("strokes":[)" + s1 + R"(,{"color":"#111","width":"2","points":[]},)" + s1 + "]",
       R"("strokes":[)" + s1out + "," + s1out + "]"},
      {R"("strokes":[{"width":1,"points":[]},{"color":null,"width":1,"points":[1]},{"color":3,"width":1,"points":[]}])",
       R"("strokes":[{"color":"","width":1.0,"points":[]},{"color":"","width":1.0,"points":[1.0]},{"color":"","width":1.0,"points":[]}])"},
      {R"("strokes":[{"color":"c","alpha":"x","width":1,"points":[]},{"color":"c","alpha":2,"width":1,"points":[]}])",
       R"("strokes":[{"color":"c","width":1.0,"points":[]},{"color":"c","alpha":2.0,"width":1.0,"points":[]}])"},
      {R"("strokes":[{"color":"c","width":1,"points":[1,null]},{"color":"c","width":1},{"color":"c","points":[]}])",
       R"("strokes":[])"},
      {R"("strokes":[["c",0.5,3,[1,2]],["c",0.5,3],["c",0.5,3,[1,2],5],"stroke",7,null])",
       R"("strokes":[{"color":"c","alpha":0.5,"width":3.0,"points":[1.0,2.0]}])"},
      {R"("strokes":[{"color":"c","width":1,"width":2,"points":[]}])",
       R"("strokes":[{"color":"c","width":2.0,"points":[]}])"},
      {R"("strokes":[{"color":"c","width":"a","width":2,"points":[]}])",
       R"("strokes":[{"color":"c","width":2.0,"points":[]}])"},
      {R"("viewWidth":300,"viewHeight":"1")", R"("strokes":[],"viewWidth":300.0)"},
      {R"("viewWidth":null,"viewHeight":true)", R"("strokes":[])"},
      {R"("strokes":[],"strokes":[])", "error: duplicate field `strokes`"},
      {R"("viewWidth":1,"viewWidth":1)", "error: duplicate field `viewWidth`"},
  });
  // The second stroke has a width but no points and vanishes; viewWidth and viewHeight are stored
  // as they are and do not scale the points or the element's size.
  EXPECT_EQ(text_round_trip<Element>(R"({"type":"drawing","id":"d","x":10,"y":20,"width":100,"height":50,"zIndex":1,"strokes":[{"color":"#000000","width":2,"points":[0,0,10,0,20,0,30,0]},{"width":1}],"viewWidth":200,"viewHeight":100})"),
            R"({"type":"drawing","id":"d","x":10.0,"y":20.0,"width":100.0,"height":50.0,"rotation":0.0,"zIndex":1,"strokes":[{"color":"#000000","width":2.0,"points":[0.0,0.0,10.0,0.0,20.0,0.0,30.0,0.0]}],"viewWidth":200.0,"viewHeight":100.0,"syncVersion":1,"synced":false})");
}

// The four column keys are required and strict. When title and padding are both missing, title is
// reported.
TEST(ColumnElementJson, OwnKeys) {
  // The repeated "a" is deliberate: children is a plain ordered list of ids, and repeats survive
  // the round trip.
  const std::string col = R"("title":"New Column","children":["a","a","b"],"padding":16,"titleFontSize":18)";
  const std::string out = R"("title":"New Column","children":["a","a","b"],"padding":16.0,"titleFontSize":18.0)";
  // Keys that belong to other kinds, such as items or src, are unknown here and dropped without a
  // type check. A negative padding passes. For children [1,2] the error names children[0], since
  // reading stops at the first bad entry.
  run_kind("column", {
      {col, out},
      {R"("title":"","children":[],"padding":-0.5,"titleFontSize":0,"parentColumn":"x","items":[],"src":"s")",
       R"("title":"","children":[],"padding":-0.5,"titleFontSize":0.0)"},
      {R"("title":"t","children":[],"titleFontSize":18)", "error: missing field `padding`"},
      {R"("children":[],"titleFontSize":18)", "error: missing field `title`"},
      {R"("title":"t","children":null,"padding":1,"titleFontSize":1)", "error: invalid type: null, expected a sequence at children"},
      {R"("title":"t","children":"a","padding":1,"titleFontSize":1)", "error: expected a sequence at children"},
      {R"("title":"t","children":[1,2],"padding":1,"titleFontSize":1)",
       "error: invalid type: integer `1`, expected a string at children[0]"},
      {R"("title":"t","children":[],"padding":1,"titleFontSize":"18")", "error: expected f64 at titleFontSize"},
      {R"("title":null,"children":[],"padding":1,"titleFontSize":1)", "error: invalid type: null, expected a string at title"},
  });
}

// Both endpoints are required. An endpoint is either attached, with elementId and anchor, or free,
// with x and y, and kind decides which keys are read; it may stand anywhere in the object, and
// keys of the other form are ignored.
TEST(ConnectorElementJson, OwnKeysAndEndpoints) {
  // Two free ends, the shortest valid connector; rows append their optional keys to it.
  const std::string ends = R"("startEndpoint":{"kind":"free","x":0,"y":0},"endEndpoint":{"kind":"free","x":10,"y":20.5})";
  const std::string ends_out = R"("startEndpoint":{"kind":"free","x":0.0,"y":0.0},"endEndpoint":{"kind":"free","x":10.0,"y":20.5})";
  // kind may also be a number, 0 for attached and 1 for free. 2 is a wrong value, whereas -1 and
  // 1.0 are wrong types, and names are case-sensitive. In the array form kind comes first and is
  // not counted, so ["free",1] is reported as length 1 of 2. The style keys take any string, such
  // as "wavy", but fail on other types. Keys must match exactly: start_endpoint is ignored even
  // with a number in it.
  run_kind("connector", {
      {ends, ends_out},
      {R"("labelFontSize":14,"label":"L","controlPoint":{"x":3,"y":4},"lineType":"quadratic","arrowDirection":"both",)"
       R"("dashStyle":"dashed","lineThickness":2,"lineColor":"#123","endEndpoint":{"kind":"attached","elementId":"b","anchor":"face-1-15"},)"
       R"("startEndpoint":{"anchor":"top-center","elementId":"a","kind":"attached"},"mirroredX":false)",
       R"("startEndpoint":{"kind":"attached","elementId":"a","anchor":"top-center"},)"
       R"("endEndpoint":{"kind":"attached","elementId":"b","anchor":"face-1-15"},"lineColor":"#123","lineThickness":2.0,)"
       R"("dashStyle":"dashed","arrowDirection":"both","lineType":"quadratic","controlPoint":{"x":3.0,"y":4.0},)"
       R"("label":"L","labelFontSize":14.0,"mirroredX":false)"},
      {ends + R"(,"dashStyle":"wavy","lineType":"Curvy","lineColor":"red")",
       ends_out + R"(,"lineColor":"red","dashStyle":"wavy","lineType":"Curvy")"},
      {ends + R"(,"controlPoint":null,"label":null,"lineThickness":null)", ends_out},
      {R"("startEndpoint":{"x":5,"y":7,"kind":"free"},"endEndpoint":{"kind":"free","x":1,"y":2,"elementId":"a"})",
       R"("startEndpoint":{"kind":"free","x":5.0,"y":7.0},"endEndpoint":{"kind":"free","x":1.0,"y":2.0})"},
      {R"("startEndpoint":{"kind":1,"x":5,"y":7},"endEndpoint":{"kind":0,"elementId":"a","anchor":"x"})",
       R"("startEndpoint":{"kind":"free","x":5.0,"y":7.0},"endEndpoint":{"kind":"attached","elementId":"a","anchor":"x"})"},
      {R"("startEndpoint":["free",1,2],"endEndpoint":["attached","a","left-3"],"controlPoint":[1,2])",
       R"("startEndpoint":{"kind":"free","x":1.0,"y":2.0},"endEndpoint":{"kind":"attached","elementId":"a","anchor":"left-3"},"controlPoint":{"x":1.0,"y":2.0})"},
      {R"("startEndpoint":{"kind":"free","x":0,"y":0})", "error: missing field `endEndpoint`"},
      {R"("startEndpoint":null,"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid type: null, expected internally tagged enum ConnectorEndpoint at startEndpoint"},
      {R"("startEndpoint":{"kind":"attached","elementId":"a"},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: missing field `anchor` at startEndpoint"},
      {R"("startEndpoint":{"kind":"Free","x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: unknown variant `Free`, expected one of `attached`, `free` at startEndpoint.kind"},
      {R"("startEndpoint":{"x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: missing field `kind` at startEndpoint"},
      {R"("startEndpoint":{"kind":2,"x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid value: integer `2`"},
      {R"("startEndpoint":{"kind":-1,"x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid type: integer `-1`"},
      {R"("startEndpoint":{"kind":1.0,"x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid type: floating point `1.0`"},
      {R"("startEndpoint":{"kind":"free","kind":"free","x":0,"y":0},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: duplicate field `kind` at startEndpoint"},
      {R"("startEndpoint":{"kind":"free","x":0,"y":null},"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid type: null, expected f64 at startEndpoint.y"},
      {R"("startEndpoint":["free",1],"endEndpoint":{"kind":"free","x":0,"y":0})",
       "error: invalid length 1, expected struct variant ConnectorEndpoint::Free with 2 elements"},
      {ends + R"(,"controlPoint":{"x":3})", "error: missing field `y` at controlPoint"},
      {ends + R"(,"controlPoint":[1,2,3])", "error: invalid length 3, expected struct ControlPoint with 2 elements"},
      {ends + R"(,"controlPoint":"mid")", "error: expected struct ControlPoint"},
      {ends + R"(,"lineColor":5)", "error: invalid type: integer `5`, expected a string at lineColor"},
      {ends + R"(,"lineThickness":"2")", "error: expected f64 at lineThickness"},
      {ends + R"(,"start_endpoint":5,"LineColor":5)", ends_out},
  });
  // startEndpoint is missing as well; again the shared key is reported first.
  EXPECT_THAT(text_round_trip<Element>(R"({"type":"connector","id":"c","x":0,"y":0,"width":1,"height":1,"endEndpoint":{"kind":"free","x":0,"y":0}})"),
              HasSubstr("missing field `zIndex`"));
}

// The four guide keys are all lenient, so an empty guide is valid and a wrong type acts like an
// absent key. Repeating a key still fails.
TEST(GuideElementJson, OwnKeysReadLeniently) {
  // What an unset guide writes: the two strings and the list are always present, if empty, while
  // lineWidth appears only when a number was given.
  const std::string empty_out = R"("guideKind":"","enabledLines":[],"lineColor":"")";
  // enabledLines is filtered entry by entry: of the eight given in the mixed row, the four strings
  // stay in order, including the repeated v-1-2 and the empty one. A value that is not a list,
  // even a single string, gives an empty list. A lineWidth of 20 is kept without a limit.
  run_kind("guide", {
      {"", empty_out},
      {R"("guideKind":"armature","enabledLines":["diag-tl-br","v-1-2"],"lineColor":"#808080","lineWidth":2)",
       R"("guideKind":"armature","enabledLines":["diag-tl-br","v-1-2"],"lineColor":"#808080","lineWidth":2.0)"},
      {R"("guideKind":5,"lineColor":{},"enabledLines":"diag-tl-br","lineWidth":"3")", empty_out},
      {R"("guideKind":null,"lineColor":null,"enabledLines":null,"lineWidth":true)", empty_out},
      {R"("enabledLines":["v-1-2",3,null,"h-1-2",[],{},"v-1-2",""])",
       R"("guideKind":"","enabledLines":["v-1-2","h-1-2","v-1-2",""],"lineColor":"")"},
      {R"("lineWidth":20)", empty_out + R"(,"lineWidth":20.0)"},
      {R"("guideKind":"a","guideKind":"a")", "error: duplicate field `guideKind`"},
  });
  // Leniency covers only the guide's own keys; a missing shared key still refuses the element.
  EXPECT_THAT(text_round_trip<Element>(R"({"type":"guide","id":"g","x":0,"y":0,"width":1,"height":1,"guideKind":"armature"})"),
              HasSubstr("missing field `zIndex`"));
}

}  // namespace
}  // namespace quenza::model
