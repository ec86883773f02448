// Elements to the backend's rows and back: every kind keeps its record, the
// reader's defaults and checks, and the writer's presence rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "cloud/sync/element_format.h"
#include "model/element_values.h"
#include "model/json_io.h"

namespace quenza::cloud::sync {
namespace {

namespace bj = boost::json;
using namespace quenza::model;

// Turns elements into backend rows and back, and compares the outcome with the starting record,
// with literal values or with golden text. Writing goes through local_element_to_cloud and reading
// through cloud_element_to_local, whose result has to be checked before its value is used. Round
// trip tests start from full records built in code, reading tests start from a small JSON text
// placed in a row of fixed position and size, and the golden test starts from a board file. The
// tests share no changing state, so their order does not matter.
template <class K>
K with_common(K kind, std::string id) {
  kind.id = std::move(id);
  kind.x = 10.5;
  kind.y = -20;
  kind.width = 300;
  kind.height = 150.25;
  kind.rotation = 12.5;
  // Negative here and in syncVersion, so that a sign lost on the way shows up. mirroredY is left
  // unset on purpose of the comparison: it has to come back absent, not false.
  kind.zIndex = -3;
  kind.locked = true;
  kind.opacity = 0.75;
  kind.mirroredX = true;
  kind.syncVersion = -5;
  // The reader marks what it converts as synced, so a record with false here would come back
  // unequal.
  kind.synced = true;
  return kind;
}

// Full records and sparse ones of every kind, as they are on the disk after a
// pull (synced, with a lock flag).
std::vector<Element> round_trip_cases() {
  std::vector<Element> out;

  ImageElement image;
  image.src = "https://cdn.example/a.png";
  image.originalWidth = 4000;
  image.originalHeight = 3000.5;
  image.parentColumn = "col-1";
  image.thumbnailSrc = "data:image/png;base64,AAAA";
  image.originalSrc = "blob:xyz";
  image.crop = CropRect{0.1, 0.2, 0.5, 0.25};
  // An empty title is a value of its own: unset is written as null, and the two must not merge.
  image.title = "";
  // Has to be true to survive, because the writer leaves a false flag out and it would come back
  // absent. pendingOptimization below is false and still has to return as false.
  image.isPlaceholder = true;
  image.pendingOptimization = false;
  out.push_back(with_common(image, "image-full"));
  ImageElement bare_image;
  // The same numbers as the element's own width and height in with_common, which are also what the
  // reader falls back to when the original size is missing from the data.
  bare_image.originalWidth = 300;
  bare_image.originalHeight = 150.25;
  out.push_back(with_common(bare_image, "image-bare"));

  NoteElement note;
  note.title = "Title";
  note.content = "Line 1\nLine \"2\"";
  note.color = "#ffcc00";
  note.colorSlotIndex = -1;
  note.roadmapRef = "RM-123456";
  out.push_back(with_common(note, "note-full"));
  NoteElement big_slot;
  // The largest 64-bit integer has no exact double, so a detour through floating point would
  // change it and fail the comparison.
  big_slot.colorSlotIndex = std::numeric_limits<std::int64_t>::max();
  out.push_back(with_common(big_slot, "note-slot"));

  TodoElement todo;
  // Covers an indent that is positive, absent and negative; an absent one must not come back as 0.
  todo.items = {{"i1", "first", true, 2}, {"i2", "", false, std::nullopt},
                {"i3", "neg", false, -4}};
  todo.color = "#00ff00";
  todo.title = "Plan";
  todo.colorSlotIndex = 7;
  out.push_back(with_common(todo, "todo-full"));
  out.push_back(with_common(TodoElement{}, "todo-bare"));

  SwatchElement swatch;
  swatch.color = "#123456";
  swatch.title = "Sky";
  out.push_back(with_common(swatch, "swatch-full"));
  SwatchElement empty_swatch;
  // The reader's "#000000" stands in for a missing color only, so an empty one has to stay empty.
  empty_swatch.color = "";
  out.push_back(with_common(empty_swatch, "swatch-empty"));

  DrawingElement drawing;
  // Both strokes have points, since the reader drops a stroke without any and the record would
  // come back shorter.
  drawing.strokes = {{"#ff0000", 0.5, 3, {0, 0, 1, 1, 2, 2, 3, 3}},
                     {"#00ff00", std::nullopt, 1.5, {5, 5}}};
  drawing.viewWidth = 640;
  drawing.viewHeight = 480.5;
  out.push_back(with_common(drawing, "drawing-full"));

  GuideElement guide;
  // Values that the guide's normalising leaves alone: a kind that is not empty, a hex color, a
  // width below the cap of 8 and no repeated line. Anything else would be changed on the way and
  // break the equality.
  guide.guideKind = "thirds";
  guide.enabledLines = {"top", "left"};
  guide.lineColor = "#abc";
  guide.lineWidth = 3.5;
  out.push_back(with_common(guide, "guide-full"));

  ColumnElement column;
  column.title = "Refs";
  column.children = {"a", "b"};
  column.padding = 8;
  column.titleFontSize = 18.5;
  out.push_back(with_common(column, "column-full"));
  ColumnElement empty_column;
  empty_column.titleFontSize = 16;
  out.push_back(with_common(empty_column, "column-empty"));

  LinkElement link;
  link.linkType = "board";
  link.targetBoardId = "b-2";
  link.url = "https://example.com";
  link.label = "Go";
  link.previewImageSrc = "https://example.com/p.png";
  out.push_back(with_common(link, "link-full"));
  LinkElement empty_link;
  empty_link.linkType = "";
  out.push_back(with_common(empty_link, "link-empty"));

  ConnectorElement connector;
  // One end is attached to an element and the other is a free point, so both endpoint forms make
  // the trip in one record.
  connector.startEndpoint = ConnectorEndpoint{AttachedEndpoint{"note-full", "top"}};
  connector.endEndpoint = ConnectorEndpoint{FreeEndpoint{400, -7.5}};
  connector.lineColor = "#000000";
  connector.lineThickness = 2.5;
  connector.dashStyle = "dashed";
  connector.arrowDirection = "end";
  connector.lineType = "curved";
  connector.controlPoint = ControlPoint{12, 13.5};
  connector.label = "label";
  connector.labelFontSize = 14;
  out.push_back(with_common(connector, "connector-full"));
  ConnectorElement bare_connector;
  // Neither point equals the fallback for an unreadable endpoint. With x 10.5, y -20, width 300
  // and height 150.25 the fallbacks would be (10.5, -20) and (310.5, 130.25), so an endpoint that
  // was lost cannot pass as kept.
  bare_connector.startEndpoint = ConnectorEndpoint{FreeEndpoint{1, 2}};
  bare_connector.endEndpoint = ConnectorEndpoint{FreeEndpoint{3, 4}};
  out.push_back(with_common(bare_connector, "connector-bare"));
  return out;
}

// The row as the backend hands it back: its data through JSON text.
CloudElement through_text(CloudElement row) {
  // Going through text shows what a value in memory would hide, such as a number that changes
  // between integer and double. Boost.JSON writes doubles with an exponent, as in 2E0, so they
  // parse as doubles again.
  row.data = bj::parse(bj::serialize(row.data));
  return row;
}

TEST(CloudElementFormat, EveryKindRoundTripsToTheSameRecord) {
  for (const Element& element : round_trip_cases()) {
    CloudElement row = local_element_to_cloud(element, "board-1", "user-1");
    EXPECT_EQ(row.elementType, element.type());
    EXPECT_EQ(row.boardId, "board-1");
    EXPECT_EQ(row.userId, "user-1");
    auto back = cloud_element_to_local(through_text(row));
    // Fatal, because the next check takes the value, which a failed conversion does not have.
    ASSERT_TRUE(back.ok()) << element.id() << ": " << back.message();
    EXPECT_EQ(back.value(), element) << element.id() << "\n" << bj::serialize(row.data);
  }
}

TEST(CloudElementFormat, IntegersStayIntegersAndKeysAreSorted) {
  NoteElement note;
  note.colorSlotIndex = -2;
  TodoElement todo;
  todo.items = {{"i", "t", false, 3}};
  CloudElement n = local_element_to_cloud(with_common(note, "n"), "b", "u");
  CloudElement t = local_element_to_cloud(with_common(todo, "t"), "b", "u");
  const auto& nd = n.data.as_object();
  // The kind of number matters and not just its value: the reader takes a slot index only from an
  // integer.
  EXPECT_TRUE(nd.at("colorSlotIndex").is_int64());
  EXPECT_TRUE(t.data.at("items").at(0).at("indent").is_int64());
  EXPECT_TRUE(nd.at("opacity").is_double());
  std::string previous;
  for (const auto& kv : nd) {
    // A Boost.JSON object keeps the order of insertion, so this checks the order in which the
    // writer produced the keys. The comparison is strict, and starting from an empty string it
    // holds for the first key too.
    EXPECT_LT(previous, std::string(kv.key()));
    previous = kv.key();
  }
  // A floating-point slot index is not an integer and reads as absent.
  n.data.as_object()["colorSlotIndex"] = 3.0;
  EXPECT_FALSE(cloud_element_to_local(n).value().get_if<NoteElement>()->colorSlotIndex);
}

TEST(CloudElementFormat, WriterPresenceRules) {
  NoteElement note;  // no color, slot or roadmap
  ImageElement image;
  image.isPlaceholder = false;
  TodoElement todo;
  DrawingElement drawing;
  ConnectorElement connector;
  // A reference to the shared part of note, so the opacity set through it is the note's own.
  ElementCommon& c = note;
  // JSON has no NaN, so the writer has to turn it into null, the same as for an opacity that is
  // unset.
  c.opacity = std::nan("");
  auto data = [](const Element& e) {
    return local_element_to_cloud(e, "b", "u").data.as_object();
  };
  bj::object nd = data(note);
  // Shows both kinds of absence in one row: color and opacity stay as null keys, while the slot
  // index and the roadmap reference are left out altogether.
  EXPECT_EQ(bj::serialize(nd), R"({"color":null,"content":"","opacity":null,"title":""})");
  bj::object id = data(image);
  // A false placeholder flag is dropped just like an unset one; only true is written, as the check
  // further down shows.
  EXPECT_FALSE(id.contains("isPlaceholder"));
  EXPECT_TRUE(id.at("title").is_null());
  EXPECT_TRUE(id.at("opacity").is_null());
  image.isPlaceholder = true;
  EXPECT_EQ(data(image).at("isPlaceholder"), true);
  EXPECT_FALSE(data(todo).contains("title"));
  EXPECT_FALSE(data(drawing).contains("viewWidth"));
  EXPECT_TRUE(data(connector).at("controlPoint").is_null());

  CloudElement row = local_element_to_cloud(Element{NoteElement{}}, "b", "u");
  // The row's lock flag is false when the element has none of its own.
  EXPECT_FALSE(row.locked);
  NoteElement versioned;
  versioned.syncVersion = -5;
  EXPECT_EQ(local_element_to_cloud(versioned, "b", "u").syncVersion, -5);
}

TEST(CloudElementFormat, GuidesAreNormalisedOnTheWayOutOnly) {
  GuideElement guide;
  guide.lineColor = "blue";
  Element element{guide};
  bj::object d = local_element_to_cloud(element, "b", "u").data.as_object();
  // Three repairs in one row: the empty kind becomes "armature", "blue" is not a hex color and
  // becomes grey, and the missing width becomes 2.
  EXPECT_EQ(d.at("guideKind"), "armature");
  EXPECT_EQ(d.at("lineColor"), "#808080");
  EXPECT_EQ(d.at("lineWidth").to_number<double>(), 2.0);
  // The writer works on its own values, so the local element still says "blue" and has no width
  // after the upload.
  EXPECT_EQ(element.get_if<GuideElement>()->lineColor, "blue");
  EXPECT_FALSE(element.get_if<GuideElement>()->lineWidth);
}

// ---- reading rows

CloudElement row_of(std::string type, std::string data_json) {
  // The position and size set here explain the fallback numbers expected further down: an image's
  // original size of 100 by 50, and connector ends at (10, 20) and (110, 70). data_json must be
  // valid JSON, as bj::parse throws on anything else.
  CloudElement row;
  row.id = "e1";
  row.elementType = std::move(type);
  row.x = 10;
  row.y = 20;
  row.width = 100;
  row.height = 50;
  row.syncVersion = 4;
  row.data = bj::parse(data_json);
  return row;
}

// Reads one row and hands back a copy of its record, since the pointer from get_if leads into the
// converted element held by r. The checks are EXPECT because gtest's fatal ones need a function
// that returns void; a row of another kind is reported and gives a default K.
template <class K>
K read_kind(std::string type, std::string data_json) {
  auto r = cloud_element_to_local(row_of(std::move(type), std::move(data_json)));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
  const K* k = r.value().template get_if<K>();
  EXPECT_NE(k, nullptr);
  return k ? *k : K{};
}

TEST(CloudElementFormat, RowsThatCannotBeElements) {
  struct Case {
    std::string type;
    std::int64_t version;
    std::string reason;  // empty when the row converts
  };
  // The first four rows sit on both edges of the 32-bit range and one step past each. The others
  // keep version 1, so only the type can refuse them; "Image" shows that type names are case
  // sensitive.
  const Case cases[] = {
      {"note", 2147483647, ""},
      {"note", -2147483648LL, ""},
      {"note", 2147483648LL, "sync_version 2147483648 exceeds i32 range for element e1"},
      {"note", -2147483649LL, "sync_version -2147483649 exceeds i32 range for element e1"},
      {"Image", 1, "Unknown element type: Image"},
      {"", 1, "Unknown element type: "},
      {"sticker", 1, "Unknown element type: sticker"},
  };
  for (const auto& c : cases) {
    CloudElement row = row_of(c.type, "{}");
    row.syncVersion = c.version;
    auto r = cloud_element_to_local(row);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.ok()) << c.version;
      EXPECT_EQ(r.value().common().syncVersion, c.version);
    } else {
      ASSERT_FALSE(r.ok()) << c.type << " " << c.version;
      EXPECT_EQ(r.message(), c.reason);
    }
  }
}

TEST(CloudElementFormat, BoardKeepsConvertibleElementsInOrder) {
  CloudBoard board;
  board.id = "b1";
  board.name = "Board";
  board.userId = "owner";
  board.syncVersion = 9;
  board.updatedAt = "2026-01-02T03:04:05.123456+00:00";
  board.zoom = 1.5;
  board.panX = 10;
  board.isTemplate = false;
  board.sortKey = "a0";
  std::vector<CloudElement> rows = {row_of("note", "{}"), row_of("bogus", "{}"),
                                    row_of("swatch", "{}")};
  rows[0].id = "first";
  rows[2].id = "third";
  // The middle row now has two reasons to fail, an unknown type and a version of 2^40, which is
  // beyond 32 bits. It must be skipped without taking the board or its neighbours with it.
  rows[1].syncVersion = 1LL << 40;
  BoardData data = cloud_board_to_local(board, rows);
  ASSERT_EQ(data.elements.size(), 2u);
  EXPECT_EQ(data.elements[0].id(), "first");
  EXPECT_EQ(data.elements[1].id(), "third");
  EXPECT_FALSE(data.viewport);  // panY missing
  EXPECT_EQ(data.board.cloudId, "b1");
  EXPECT_EQ(data.board.userId, "owner");
  EXPECT_EQ(data.board.syncVersion, 9);
  EXPECT_TRUE(data.board.synced);
  EXPECT_EQ(data.board.updatedAt, board.updatedAt);
  EXPECT_FALSE(data.board.isTemplate);
  // The row's "a0" is not carried over to the local board.
  EXPECT_FALSE(data.board.sortKey);
  // No creation time was given above, yet the local board gets one, and its offset has to be
  // spelled "+00:00" rather than "Z", the same form as updatedAt.
  EXPECT_NE(data.board.createdAt.find("+00:00"), std::string::npos);
  EXPECT_EQ(data.board.createdAt.find('Z'), std::string::npos);

  board.panY = -4;
  board.isTemplate = true;
  data = cloud_board_to_local(board, {});
  // With panY set, zoom, panX and panY are all there; the viewport is made from the three together
  // or not at all.
  ASSERT_TRUE(data.viewport);
  EXPECT_EQ(*data.viewport, (ViewportState{1.5, 10, -4}));
  EXPECT_EQ(data.board.isTemplate, true);
}

TEST(CloudElementFormat, DataThatIsNotAnObjectGivesDefaults) {
  // Valid JSON of the wrong shape counts as empty data, so the row still converts and each kind
  // falls back to its own defaults.
  for (const char* data : {"null", "[1,2]", "\"text\"", "7"}) {
    auto image = read_kind<ImageElement>("image", data);
    EXPECT_EQ(image.src, "");
    EXPECT_EQ(image.originalWidth, 100);
    EXPECT_EQ(image.originalHeight, 50);
    EXPECT_EQ(image.locked, false);
    EXPECT_TRUE(image.synced);
    auto column = read_kind<ColumnElement>("column", data);
    EXPECT_EQ(column.padding, 0);
    EXPECT_EQ(column.titleFontSize, 16);
    EXPECT_EQ(read_kind<SwatchElement>("swatch", data).color, "#000000");
    EXPECT_EQ(read_kind<LinkElement>("link", data).linkType, "url");
  }
}

TEST(CloudElementFormat, SharedKeys) {
  // A string is not parsed as a number. The next check shows that an integer is accepted and that
  // 2 is not clamped to 1.
  EXPECT_FALSE(read_kind<NoteElement>("note", R"({"opacity":"0.5"})").opacity);
  EXPECT_EQ(read_kind<NoteElement>("note", R"({"opacity":2})").opacity, 2.0);
  EXPECT_EQ(read_kind<NoteElement>("note", R"({"mirroredY":false})").mirroredY, false);
  // A number is no boolean here: 0 reads as absent, while a real false in the line above is kept
  // as false.
  EXPECT_FALSE(read_kind<NoteElement>("note", R"({"mirroredY":0})").mirroredY);
}

TEST(CloudElementFormat, ImageSources) {
  const std::string placeholder(PLACEHOLDER_IMAGE_DATA_URL);
  struct Case {
    std::string src;
    std::string expected;
  };
  // The first four are refused for their scheme, a missing scheme, a path climbing upwards and a
  // NUL byte. The next three show that schemes match in any case and that the text is kept as
  // written. An empty source stays empty and does not become the placeholder.
  const Case cases[] = {
      {"ftp://host/a.png", placeholder},
      {"//host/a.png", placeholder},
      {"images/../../etc/passwd", placeholder},
      {std::string("a\0b", 3), placeholder},
      {"HTTPS://host/a.png", "HTTPS://host/a.png"},
      {"Blob:abc", "Blob:abc"},
      {"DATA:IMAGE/png;base64,AA", "DATA:IMAGE/png;base64,AA"},
      {"", ""},
  };
  for (const auto& c : cases) {
    CloudElement row = row_of("image", "{}");
    // Set directly in the object with its full length, so the NUL and the characters after it
    // arrive without any escaping.
    row.data.as_object()["src"] = bj::string_view(c.src);
    // The star copies the record while the temporary result is still alive; keeping the pointer
    // instead would leave it dangling.
    auto image = *cloud_element_to_local(row).value().get_if<ImageElement>();
    EXPECT_EQ(image.src, c.expected) << c.src;
  }

  // The prefix is 22 characters, so the text is 20,000,022 long. Its scheme is an accepted one,
  // which leaves the length as the only reason to refuse it.
  std::string huge = "data:image/png;base64," + std::string(20'000'000, 'A');
  CloudElement row = row_of("image", "{}");
  row.data.as_object()["src"] = bj::string_view(huge);
  row.data.as_object()["thumbnailSrc"] = bj::string_view(huge);
  row.data.as_object()["originalSrc"] = "javascript:alert(1)";
  auto image = *cloud_element_to_local(row).value().get_if<ImageElement>();
  EXPECT_EQ(image.src, placeholder);
  EXPECT_EQ(image.thumbnailSrc, placeholder);
  // An unusable original is dropped, not replaced. A thumbnail does both: too long gives the
  // placeholder above, while a refused scheme below leaves it absent.
  EXPECT_FALSE(image.originalSrc);

  row.data.as_object()["thumbnailSrc"] = "mailto:x@example.com";
  EXPECT_FALSE(cloud_element_to_local(row).value().get_if<ImageElement>()->thumbnailSrc);

  // A link's preview is only capped, not checked.
  auto link = read_kind<LinkElement>("link", R"({"previewImageSrc":"ftp://h/p.png","title":"x"})");
  EXPECT_EQ(link.previewImageSrc, "ftp://h/p.png");
}

TEST(CloudElementFormat, RecordsInObjectAndArrayForms) {
  const CropRect crop{0, 0, 10, 10};
  // The array form lists the fields in order: x, y, width, height.
  EXPECT_EQ(read_kind<ImageElement>("image", R"({"crop":[0,0,10,10]})").crop, crop);
  EXPECT_EQ(read_kind<ImageElement>("image", R"({"crop":{"x":0,"y":0,"width":10,"height":10,"z":1}})").crop,
            crop);
  // A record is read whole or not at all: too few entries, a missing key or one text in place of a
  // number loses the entire crop.
  EXPECT_FALSE(read_kind<ImageElement>("image", R"({"crop":[0,0,10]})").crop);
  EXPECT_FALSE(read_kind<ImageElement>("image", R"({"crop":{"x":0,"y":0,"width":10}})").crop);
  EXPECT_FALSE(read_kind<ImageElement>("image", R"({"crop":[0,0,10,"10"]})").crop);

  EXPECT_EQ(read_kind<ConnectorElement>("connector", R"({"controlPoint":[1,2.5]})").controlPoint,
            (ControlPoint{1, 2.5}));
  EXPECT_EQ(read_kind<ConnectorElement>("connector", R"({"controlPoint":{"x":1,"y":2}})").controlPoint,
            (ControlPoint{1, 2}));
  // One entry too many is refused in the array form, whereas an extra key in the object form, like
  // z above, is ignored.
  EXPECT_FALSE(read_kind<ConnectorElement>("connector", R"({"controlPoint":[1,2,3]})").controlPoint);

  // Entries are id, text, completed and indent. The last may be missing, as in the first item, and
  // 1.5 in the second rounds to 2.
  auto todo = read_kind<TodoElement>("todo", R"({"items":[["a","x",true],["b","y",false,1.5]]})");
  ASSERT_EQ(todo.items.size(), 2u);
  EXPECT_EQ(todo.items[0], (TodoItem{"a", "x", true, std::nullopt}));
  EXPECT_EQ(todo.items[1], (TodoItem{"b", "y", false, 2}));
}

TEST(CloudElementFormat, KindRules) {
  // The accepted form is a capital "RM-" followed by three to six digits and nothing else; the
  // cases try two, three, six and seven digits.
  for (const auto& [ref, kept] : std::vector<std::pair<std::string, bool>>{
           {"RM-123", true}, {"RM-123456", true}, {"RM-12", false}, {"RM-1234567", false},
           {"rm-123", false}, {"RM-12a", false}, {"RM123", false}}) {
    auto note = read_kind<NoteElement>("note", R"({"roadmapRef":")" + ref + R"("})");
    EXPECT_EQ(note.roadmapRef.has_value(), kept) << ref;
  }
  EXPECT_EQ(read_kind<NoteElement>("note", R"({"colorSlotIndex":3})").colorSlotIndex, 3);
  EXPECT_EQ(read_kind<NoteElement>("note", R"({"colorSlotIndex":-1})").colorSlotIndex, -1);
  EXPECT_FALSE(read_kind<NoteElement>("note", R"({"colorSlotIndex":"3"})").colorSlotIndex);
  // This number fits only an unsigned 64-bit integer, so it reads as absent instead of wrapping
  // round to -1.
  EXPECT_FALSE(
      read_kind<NoteElement>("note", R"({"colorSlotIndex":18446744073709551615})").colorSlotIndex);

  // The second item lacks completed, and that costs the whole list, including the first item,
  // which is complete.
  EXPECT_TRUE(read_kind<TodoElement>(
                  "todo", R"({"items":[{"id":"a","text":"x","completed":true},{"id":"b","text":"y"}]})")
                  .items.empty());
  auto indents = read_kind<TodoElement>(
      "todo",
      R"({"items":[{"id":"a","text":"","completed":false,"indent":1.5},
                   {"id":"b","text":"","completed":false,"indent":-1.5},
                   {"id":"c","text":"","completed":false,"indent":"2"},
                   {"id":"d","text":"","completed":false,"indent":1e30}]})");
  ASSERT_EQ(indents.items.size(), 4u);
  // Halves round away from zero, so 1.5 gives 2 and -1.5 gives -2. A text costs only the indent
  // and not the item, and 1e30 stops at the largest 64-bit integer.
  EXPECT_EQ(indents.items[0].indent, 2);
  EXPECT_EQ(indents.items[1].indent, -2);
  EXPECT_FALSE(indents.items[2].indent);
  EXPECT_EQ(indents.items[3].indent, std::numeric_limits<std::int64_t>::max());

  EXPECT_EQ(read_kind<SwatchElement>("swatch", R"({"color":""})").color, "");

  auto guide = read_kind<GuideElement>(
      "guide", R"({"guideKind":"","lineColor":"red","enabledLines":["top",5,"top","left"]})");
  EXPECT_EQ(guide.guideKind, "armature");
  EXPECT_EQ(guide.lineColor, "#808080");
  EXPECT_EQ(guide.lineWidth, 2.0);
  // The number is skipped and the second "top" dropped, with the order of first appearance kept. A
  // column's children are stricter: there a single number empties the list.
  EXPECT_EQ(guide.enabledLines, (std::vector<std::string>{"top", "left"}));
  // Eight hex digits are cut to the first six. The width of 20 in the same data is brought down to
  // 8, as the next check shows.
  EXPECT_EQ(read_kind<GuideElement>("guide", R"({"lineColor":"#11223344","lineWidth":20})").lineColor,
            "#112233");
  EXPECT_EQ(read_kind<GuideElement>("guide", R"({"lineWidth":20})").lineWidth, 8.0);

  // A view size of 0 or 200000 is out of range and gives way to the row's own width of 100, as a
  // missing one does.
  EXPECT_EQ(read_kind<DrawingElement>("drawing", R"({"viewWidth":0})").viewWidth, 100.0);
  EXPECT_EQ(read_kind<DrawingElement>("drawing", R"({"viewWidth":200000})").viewWidth, 100.0);
  EXPECT_EQ(read_kind<DrawingElement>("drawing", R"({})").viewHeight, 50.0);

  EXPECT_TRUE(read_kind<ColumnElement>("column", R"({"children":["a",1]})").children.empty());
  EXPECT_EQ(read_kind<LinkElement>("link", R"({"linkType":""})").linkType, "");

  const ConnectorEndpoint start{FreeEndpoint{10, 20}}, end{FreeEndpoint{110, 70}};
  auto bare = read_kind<ConnectorElement>("connector", "{}");
  EXPECT_EQ(bare.startEndpoint, start);
  EXPECT_EQ(bare.endEndpoint, end);
  auto half = read_kind<ConnectorElement>(
      "connector", R"({"startEndpoint":{"kind":"attached","anchor":"top"}})");
  // An attached endpoint without its elementId is unusable, so the start falls back to the row's
  // corner at (10, 20).
  EXPECT_EQ(half.startEndpoint, start);
}

// The golden board's elements as the backend's rows, to the byte: what every
// kind uploads as, and what a pull of those rows reads.
std::string model_data_file(const std::string& name) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string, which then fails in the caller's checks.
  std::ifstream f(std::string(QUENZA_TEST_DATA_DIR) + "/model/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A row in the form the backend answers it.
std::string row_text(const CloudElement& e) {
  // Keys are serialized in the order listed here, and the golden file is compared byte for byte,
  // so moving one changes the expected text.
  return bj::serialize(bj::object{
      {"id", e.id}, {"board_id", e.boardId}, {"user_id", e.userId}, {"element_type", e.elementType},
      {"x", e.x}, {"y", e.y}, {"width", e.width}, {"height", e.height}, {"rotation", e.rotation},
      {"z_index", e.zIndex}, {"locked", e.locked}, {"sync_version", e.syncVersion}, {"data", e.data}});
}

// Puts one row on each line so that a difference is easy to find. No comma follows the last row,
// and an empty list gives "[" and "]" on two lines.
std::string rows_text(const std::vector<CloudElement>& rows) {
  std::string out = "[\n";
  for (std::size_t k = 0; k < rows.size(); ++k) out += row_text(rows[k]) + (k + 1 < rows.size() ? ",\n" : "\n");
  return out + "]\n";
}

TEST(CloudElementFormat, GoldenRowsOfEveryKind) {
  auto board = from_text<BoardData>(model_data_file("board_all_kinds.compact.json"));
  ASSERT_TRUE(board) << board.message();
  const std::string golden = model_data_file("board_all_kinds.cloud_rows.json");

  std::vector<CloudElement> written;
  for (const Element& e : board->elements) written.push_back(local_element_to_cloud(e, "board-1", "user-1"));
  EXPECT_EQ(rows_text(written), golden);

  // Reads the golden text and not the rows just written, so the reader is tested against the
  // stored form even if the writer has changed.
  auto rows = read_cloud_elements(golden);
  ASSERT_TRUE(rows) << rows.message();
  ASSERT_EQ(rows->size(), board->elements.size());
  for (std::size_t k = 0; k < rows->size(); ++k) {
    auto read = cloud_element_to_local((*rows)[k]);
    ASSERT_TRUE(read) << read.message();
    // Pulled elements are synced; the rest is the board file's element, but
    // for what the row format leaves out (a placeholder flag that is false)
    // or puts right on the way out (a guide's empty kind) or in (a stroke
    // without points).
    Element expected = board->elements[k];
    expected.common().synced = true;
    if (auto* image = expected.get_if<ImageElement>(); image && image->isPlaceholder == false)
      image->isPlaceholder.reset();
    if (auto* guide = expected.get_if<GuideElement>(); guide && guide->guideKind.empty())
      guide->guideKind = "armature";
    if (auto* drawing = expected.get_if<DrawingElement>())
      std::erase_if(drawing->strokes, [](const DrawingStroke& s) { return s.points.empty(); });
    EXPECT_EQ(to_compact(*read), to_compact(expected));
  }
}

// An element of every kind with nothing but its defaults: which keys of
// `data` are written as null and which are left out, to the byte.
template <std::size_t... I>
std::vector<Element> bare_elements(std::index_sequence<I...>) {
  // Makes one default element for each alternative of ElementData, in the order the variant
  // declares them.
  return {Element{std::variant_alternative_t<I, ElementData>{}}...};
}

TEST(CloudElementFormat, BareRowsOfEveryKind) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"image", R"({"crop":null,"opacity":null,"originalHeight":0E0,"originalWidth":0E0,"parentColumn":null,"src":"","thumbnailSrc":null,"title":null})"},
      {"note", R"({"color":null,"content":"","opacity":null,"title":""})"},
      {"todo", R"({"color":null,"items":[],"opacity":null})"},
      {"swatch", R"({"color":"","opacity":null})"},
      {"drawing", R"({"opacity":null,"strokes":[]})"},
      {"guide", R"({"enabledLines":[],"guideKind":"armature","lineColor":"#808080","lineWidth":2E0,"opacity":null})"},
      {"column", R"({"children":[],"opacity":null,"padding":0E0,"title":"","titleFontSize":0E0})"},
      {"link", R"({"label":"","linkType":"","opacity":null,"previewImageSrc":null,"targetBoardId":null,"url":null})"},
      {"connector", R"({"arrowDirection":null,"controlPoint":null,"dashStyle":null,"endEndpoint":{"kind":"attached","elementId":"","anchor":""},"label":null,"labelFontSize":null,"lineColor":null,"lineThickness":null,"lineType":null,"opacity":null,"startEndpoint":{"kind":"attached","elementId":"","anchor":""}})"},
  };
  auto bare = bare_elements(std::make_index_sequence<std::variant_size_v<ElementData>>{});
  // Entries are matched by position, so expected must follow the variant's order. A kind added to
  // the variant fails here until it has a row of its own, before the loop could run past the
  // table.
  ASSERT_EQ(bare.size(), std::size(expected));
  for (std::size_t k = 0; k < bare.size(); ++k) {
    EXPECT_EQ(bare[k].type(), expected[k].first);
    EXPECT_EQ(bj::serialize(local_element_to_cloud(bare[k], "b", "u").data), expected[k].second)
        << bare[k].type();
  }
}

}  // namespace
}  // namespace quenza::cloud::sync
