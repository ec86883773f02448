// Element clean-ups (caps and clamps) and checks (refusals), as tables.
#include <boost/json/parse.hpp>

#include "storage/element_checks.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

// The first row sits exactly on the limits and passes; the others step over one limit each.
// Messages give numbers in plain form, 200000.5 or -250000, with no exponent and no trailing
// zeros.
TEST(ElementGeometry, BoundsAreInclusiveAndNumbersPlain) {
  struct Case {
    double x, y, w, h, r;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {200000, -200000, 10000, 0.001, 360, ""},
           {200000.5, 0, 1, 1, 0, "Element 'e': x value 200000.5 is out of range (must be between -200000 and 200000)"},
           {0, -250000, 1, 1, 0, "Element 'e': y value -250000 is out of range (must be between -200000 and 200000)"},
           {NAN, 0, 1, 1, 0, "Element 'e': x must be a finite number"},
           {0, INFINITY, 1, 1, 0, "Element 'e': y must be a finite number"},
           {0, 0, 0, 1, 0, "Element 'e': width must be a positive finite number"},
           {0, 0, 1, NAN, 0, "Element 'e': height must be a positive finite number"},
           {0, 0, 10000.5, 1, 0, "Element 'e': width value 10000.5 exceeds maximum of 10000"},
           {0, 0, 1, 1, -0.5, "Element 'e': rotation must be between 0 and 360"},
           {0, 0, 1, 1, 360.1, "Element 'e': rotation must be between 0 and 360"},
       }) {
    auto r = check_element_geometry("e", c.x, c.y, c.w, c.h, c.r);
    // An empty error marks a row that must pass. For the rest, a result that is wrongly ok is
    // compared as an empty string, so the test fails with the expected text shown and never asks a
    // good result for its message.
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << r.message();
    else
      EXPECT_EQ(r.ok() ? "" : r.message(), c.error);
  }
}

TEST(ElementChecks, RefusalsByKind) {
  // The id l1 and the label differ on purpose: the refusal of a bad target names the link by its
  // label, "go".
  auto link = [](std::string label, std::optional<std::string> target) {
    model::LinkElement l = with_geometry(model::LinkElement{}, "l1");
    l.label = std::move(label);
    l.targetBoardId = std::move(target);
    return model::Element(l);
  };
  auto connector = [](model::ConnectorEndpoint start, std::optional<std::string> color = std::nullopt,
                      std::optional<std::string> dash = std::nullopt) {
    model::ConnectorElement c = with_geometry(model::ConnectorElement{}, "c1");
    c.startEndpoint = std::move(start);
    // The end is a free point that passes, so whatever is refused comes from the start, the colour
    // or the dash.
    c.endEndpoint = model::ConnectorEndpoint{model::FreeEndpoint{1, 2}};
    c.lineColor = std::move(color);
    c.dashStyle = std::move(dash);
    return model::Element(c);
  };
  auto attached = [](std::string id, std::string anchor) {
    return model::ConnectorEndpoint{model::AttachedEndpoint{std::move(id), std::move(anchor)}};
  };
  model::TodoElement todo = with_geometry(model::TodoElement{}, "t1");
  // The first item is fine and the second is not, so a check that looked only at the first would
  // let this list through.
  todo.items = {{"i1", "ok", false, std::nullopt}, {"i2", "a<b", false, std::nullopt}};
  struct Case {
    model::Element element;
    std::string error;
  };
  // The anchor rows mark the edges of what is accepted: top-7 passes and top-16 does not,
  // face-3-15 passes and face-0-1 does not. The row with the dash "wavy" has a valid colour, so
  // that the dash is what gets refused.
  for (const auto& c : std::vector<Case>{
           {note("n1", "x > y"), "Element 'n1': content cannot contain < or > characters"},
           {todo, "Element 't1': todo item text cannot contain < or > characters"},
           {link("go", "bad id"), "Invalid targetBoardId in link 'go': Invalid target_board ID format"},
           {link("go", "board-2"), ""},
           {connector(attached("e1", "top-7")), ""},
           {connector(attached("e1", "face-3-15")), ""},
           {connector(attached("e1", "top-16")), "Connector 'c1': invalid startEndpoint anchor 'top-16'"},
           {connector(attached("e1", "face-0-1")), "Connector 'c1': invalid startEndpoint anchor 'face-0-1'"},
           {connector(attached("e1", "center")), "Connector 'c1': invalid startEndpoint anchor 'center'"},
           {connector(attached("e 1", "top-left")), "Connector 'c1': invalid startEndpoint elementId"},
           {connector(attached("e1", "top-left"), "blue"), "Element 'c1': invalid lineColor 'blue'"},
           {connector(attached("e1", "top-left"), "#abc", "wavy"), "Connector 'c1': invalid dashStyle 'wavy'"},
       }) {
    auto r = validate_element(c.element);
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << r.message();
    else
      EXPECT_EQ(r.ok() ? "" : r.message(), c.error);
  }
}

TEST(ElementCleanups, CapsAndClamps) {
  // A note's content is cut by characters, never inside one.
  auto n = note("n1", std::string(49999, 'a') + "\xc3\xa9\xc3\xa9");
  // The text is 49999 letters and two two-byte characters, 50001 characters in all, and is cut to
  // 50000. The result is 50001 bytes long; a cut at 50000 bytes would have split the first of the
  // two.
  sanitize_element(n);
  EXPECT_EQ(n.get_if<model::NoteElement>()->content, std::string(49999, 'a') + "\xc3\xa9");

  model::TodoElement todo = with_geometry(model::TodoElement{}, "t");
  // One hundred items over the cap of 500. The first two get indents outside 0 to 3, which are
  // pulled to the nearest end: -2 becomes 0 and 7 becomes 3.
  for (int i = 0; i < 600; ++i) todo.items.push_back({"i" + std::to_string(i), "x", false, std::nullopt});
  todo.items[0].indent = -2;
  todo.items[1].indent = 7;
  model::Element t = todo;
  sanitize_element(t);
  EXPECT_EQ(t.get_if<model::TodoElement>()->items.size(), 500u);
  EXPECT_EQ(t.get_if<model::TodoElement>()->items[0].indent, 0);
  EXPECT_EQ(t.get_if<model::TodoElement>()->items[1].indent, 3);

  // A swatch may have three or eight hex digits, and eight are kept whole. Five digits or a colour
  // name give the grey #808080.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"#12345", "#808080"}, {"#12345678", "#12345678"}, {"red", "#808080"}, {"#abc", "#abc"}}) {
    model::SwatchElement s = with_geometry(model::SwatchElement{}, "s");
    s.color = in;
    model::Element e = s;
    sanitize_element(e);
    EXPECT_EQ(e.get_if<model::SwatchElement>()->color, out);
  }

  struct GuideCase {
    std::string colour;
    std::optional<double> width;
    std::string colour_out;
    double width_out;
  };
  // Guides differ from swatches in that eight digits are shortened to six. Widths are held between
  // 1 and 8, while a missing one becomes 2. NaN does too: it compares false with both limits, so
  // clamping alone would let it through.
  for (const auto& g : std::vector<GuideCase>{{"#11223344", 0.5, "#112233", 1},
                                              {"nope", 12, "#808080", 8},
                                              {"#abc", std::nullopt, "#abc", 2},
                                              {"#abc", NAN, "#abc", 2}}) {
    // The kind starts out empty, and the clean-up has to fill in "armature". All four arguments
    // are changed in place.
    std::string kind, colour = g.colour;
    std::optional<double> width = g.width;
    std::vector<std::string> lines;
    sanitize_guide_fields(kind, lines, colour, width);
    EXPECT_EQ(kind, "armature");
    EXPECT_EQ(colour, g.colour_out);
    EXPECT_EQ(width, g.width_out);
  }
  // The blank line, the second "a" and the line of 33 characters are dropped before the cap is
  // counted, so l0 comes right after "a" and the 64 kept lines end with l62.
  std::vector<std::string> lines = {"a", "", "a", std::string(33, 'x')};
  for (int i = 0; i < 70; ++i) lines.push_back("l" + std::to_string(i));
  std::string kind = "rule", colour = "#000";
  std::optional<double> width = 2;
  sanitize_guide_fields(kind, lines, colour, width);
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "l0");
}

TEST(ElementCleanups, DrawingStrokeBudget) {
  // `points` counts points, and each takes two numbers in the flat list. The alpha of 1.5 is there
  // to be brought down to 1.
  auto stroke = [](std::size_t points, double width = 2, std::string colour = "#11223344") {
    model::DrawingStroke s;
    s.points.assign(points * 2, 1.0);
    s.width = width;
    s.color = std::move(colour);
    s.alpha = 1.5;
    return s;
  };
  struct Case {
    model::DrawingStroke stroke;
    bool kept;
  };
  // The point counts that are kept, 1, 4 and 10000, are each one more than a multiple of three; 3
  // is not, and that stroke is dropped whole. A width of 0 drops the stroke as well.
  for (auto& c : std::vector<Case>{{stroke(4), true},
                                   {stroke(3), false},
                                   {stroke(1), true},
                                   {stroke(4, 0), false},
                                   {stroke(10000), true}}) {
    std::vector<model::DrawingStroke> strokes = {c.stroke};
    // A view width of 0 and a view height that is not set are both treated as missing and take the
    // fallback sizes 30 and 40.
    std::optional<double> vw = 0, vh;
    sanitize_drawing_strokes(strokes, vw, vh, 30, 40);
    EXPECT_EQ(strokes.size(), c.kept ? 1u : 0u) << c.stroke.points.size();
    EXPECT_EQ(vw, 30);
    EXPECT_EQ(vh, 40);
    if (c.kept) {
      EXPECT_EQ(strokes[0].color, "#112233");
      EXPECT_EQ(strokes[0].alpha, 1.0);
    }
  }
  auto far = stroke(4);
  // One coordinate out of range is enough to drop the whole stroke. The excessive width of `wide`
  // is only brought down to 10000, so `wide` becomes the first stroke left.
  far.points[3] = 1000001;
  auto wide = stroke(4, 20000);
  std::vector<model::DrawingStroke> strokes = {far, wide};
  // The first of these has 9994 points. With the 4 of `wide` and four strokes of 10000 that makes
  // 49998, so the last 10000 no longer fit.
  for (int i = 0; i < 6; ++i) strokes.push_back(stroke(10000 - (i == 0 ? 6 : 0) ));
  std::optional<double> vw, vh;
  sanitize_drawing_strokes(strokes, vw, vh, 1, 1);
  // wide (4 points) + five strokes of at most 10000 points fill 50000; the
  // sixth is dropped.
  ASSERT_EQ(strokes.size(), 6u);
  EXPECT_EQ(strokes[0].width, 10000);
}

TEST(ElementCleanups, RefusedImageSourcesAreReplacedOrRemoved) {
  auto img = image("i1", "javascript:alert(1)", "file:///etc/passwd");
  img.get_if<model::ImageElement>()->originalSrc = "ok.png";
  check_image_sources(img, "/data/local/images");
  const auto* i = img.get_if<model::ImageElement>();
  // An image needs some source, so a refused src is replaced by the placeholder. The thumbnail is
  // optional and is removed instead, and the acceptable originalSrc stays.
  EXPECT_EQ(i->src, PLACEHOLDER_IMAGE_SRC);
  EXPECT_EQ(i->thumbnailSrc, std::nullopt);
  EXPECT_EQ(i->originalSrc, "ok.png");
  EXPECT_EQ(PLACEHOLDER_IMAGE_SRC.size(), 118u);
}

TEST(TodoMigration, ContentBecomesOneItemAndSyncKeysAreFilled) {
  auto v = boost::json::parse(
      R"([{"type":"todo","content":"milk","completed":true},{"type":"todo","items":[],"syncVersion":3,"synced":true},5])");
  EXPECT_TRUE(migrate_todo_elements(v));
  const auto& first = v.as_array()[0].as_object();
  EXPECT_FALSE(first.contains("content"));
  EXPECT_FALSE(first.contains("completed"));
  EXPECT_EQ(first.at("items").as_array()[0].at("text"), "milk");
  EXPECT_EQ(first.at("items").as_array()[0].at("completed"), true);
  EXPECT_EQ(first.at("syncVersion"), 1);
  EXPECT_EQ(first.at("synced"), false);
  EXPECT_EQ(v.as_array()[1].at("syncVersion"), 3);
  EXPECT_FALSE(migrate_todo_elements(v)) << "a second pass changes nothing";
}
