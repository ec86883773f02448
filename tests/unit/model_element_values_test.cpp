// The helpers that carry parts of elements into JSON values for the cloud
// side and back, and the cap on inline pictures.
#include <array>
#include <cstring>

#include <boost/json/value.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "model/model.h"

namespace quenza::model {
namespace {

using ::testing::HasSubstr;

// ASSERT needs a function returning void, so a failed parse is recorded with EXPECT and the caller
// goes on with a null value.
boost::json::value parsed(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : boost::json::value();
}

// An absent crop or control point becomes an explicit null, not a missing key. The field helpers
// write into an object the caller owns and replace what the key held, as the 1 under "crop" shows.
// A default CropRect covers the whole picture: origin 0,0 and size 1 by 1.
TEST(ElementValues, CropAndControlPointValues) {
  EXPECT_TRUE(crop_rect_to_value(std::nullopt).is_null());
  boost::json::value crop = crop_rect_to_value(CropRect{0.1, 0, 0.5, 0.75});
  // A value's keys come out sorted when written.
  EXPECT_EQ(json::to_compact_text(crop), R"({"height":0.75,"width":0.5,"x":0.1,"y":0.0})");
  boost::json::object obj{{"crop", 1}};
  crop_to_value_field(obj, CropRect{});
  EXPECT_EQ(json::to_compact_text(obj), R"({"crop":{"height":1.0,"width":1.0,"x":0.0,"y":0.0}})");

  EXPECT_TRUE(control_point_to_value(std::nullopt).is_null());
  EXPECT_EQ(json::to_compact_text(control_point_to_value(ControlPoint{1, 2})), R"({"x":1.0,"y":2.0})");
  boost::json::object conn;
  endpoint_to_value_field(conn, "startEndpoint", ConnectorEndpoint{AttachedEndpoint{"a", "top-1"}});
  endpoint_to_value_field(conn, "endEndpoint", ConnectorEndpoint{FreeEndpoint{3, 4}});
  control_point_to_value_field(conn, std::nullopt);
  EXPECT_EQ(json::to_compact_text(conn),
            R"({"controlPoint":null,"endEndpoint":{"kind":"free","x":3.0,"y":4.0},)"
            R"("startEndpoint":{"anchor":"top-1","elementId":"a","kind":"attached"}})");
}

// A bad endpoint gives an empty result, not an error. That covers a coordinate of the wrong type,
// a missing key, a numeric tag, and a row that is an array or null. The order of keys inside an
// endpoint doesn't matter.
TEST(ElementValues, EndpointsFromCloudRowsNeverFail) {
  boost::json::value row = parsed(
      R"({"startEndpoint":{"kind":"attached","elementId":"a","anchor":"left-2"},)"
      R"("endEndpoint":{"kind":"free","x":"a","y":1},"tagIndex":{"kind":1,"x":1,"y":2},)"
      R"("swapped":{"y":2,"x":1,"kind":"free"}})");
  auto start = connector_endpoint_from_value(row, "startEndpoint");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, (ConnectorEndpoint{AttachedEndpoint{"a", "left-2"}}));
  EXPECT_FALSE(connector_endpoint_from_value(row, "endEndpoint"));
  EXPECT_FALSE(connector_endpoint_from_value(row, "missing"));
  EXPECT_FALSE(connector_endpoint_from_value(row, "tagIndex"));  // the tag must be a string here
  EXPECT_EQ(*connector_endpoint_from_value(row, "swapped"), (ConnectorEndpoint{FreeEndpoint{1, 2}}));
  EXPECT_FALSE(connector_endpoint_from_value(parsed("[1,2]"), "startEndpoint"));
  EXPECT_FALSE(connector_endpoint_from_value(boost::json::value(nullptr), "startEndpoint"));
}

// Six items give three strokes. The string width, the bare 7 and the null point each drop their
// whole item, while a missing color becomes "" and an unreadable alpha becomes absent. The array
// item is the positional form: color, alpha, width, points.
TEST(ElementValues, StrokesFromARunSkipWhatDoesNotRead) {
  boost::json::value strokes = parsed(
      R"([{"color":"a","width":1,"points":[1,2]},{"width":"x","points":[]},7,)"
      R"(["b",0.5,2,[3]],{"color":"c","width":1,"points":[null]},{"width":2,"points":[],"alpha":"x"}])");
  // The span only views the array, so strokes must outlive it. Each call moves the span past what
  // it consumed, unreadable items included; an empty result therefore means the run is used up,
  // and the loop can stop on it.
  std::span<const boost::json::value> run(strokes.as_array().data(), strokes.as_array().size());
  std::vector<DrawingStroke> got;
  while (auto s = drawing_stroke_from_value(run)) got.push_back(*s);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (DrawingStroke{"a", std::nullopt, 1, {1, 2}}));
  EXPECT_EQ(got[1], (DrawingStroke{"b", 0.5, 2, {3}}));
  EXPECT_EQ(got[2], (DrawingStroke{"", std::nullopt, 2, {}}));
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(drawing_strokes_from_array(strokes.as_array()), got);
  EXPECT_EQ(json::to_compact_text(drawing_strokes_to_value(got)),
            R"([{"color":"a","points":[1.0,2.0],"width":1.0},{"alpha":0.5,"color":"b","points":[3.0],"width":2.0},)"
            R"({"color":"","points":[],"width":2.0}])");
}

// An absent indent leaves its key out, while -1 is kept as given. Empty lists are still written,
// as [].
TEST(ElementValues, TodoItemsValueLeavesAbsentIndentOut) {
  std::vector<TodoItem> items{{"a", "A", true, std::nullopt}, {"b", "B", false, -1}};
  EXPECT_EQ(json::to_compact_text(todo_items_to_value(items)),
            R"([{"completed":true,"id":"a","text":"A"},{"completed":false,"id":"b","indent":-1,"text":"B"}])");
  boost::json::object obj;
  items_to_value_field(obj, {});
  strokes_to_value_field(obj, {});
  EXPECT_EQ(json::to_compact_text(obj), R"({"items":[],"strokes":[]})");
}

// An image without a parent column keeps that key as null, but one without a crop has no crop key.
// The 14 keys are the ten in the input plus rotation, parentColumn, syncVersion and synced.
TEST(ElementValues, ElementValueFormHoldsTheCompactKeys) {
  auto image = from_text<Element>(
      R"({"type":"image","id":"i","x":1,"y":2,"width":3,"height":4,"zIndex":0,"src":"s","originalWidth":1,"originalHeight":1})");
  ASSERT_TRUE(image);
  boost::json::value v = to_value(*image);
  EXPECT_TRUE(v.at("parentColumn").is_null());
  EXPECT_FALSE(v.as_object().contains("crop"));
  EXPECT_EQ(v.as_object().size(), 14u);
  auto back = from_value<Element>(v);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, *image);

  ImageElement odd;
  // JSON has no infinity, so the value form and the compact text must both put null in its place.
  odd.x = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_value(Element(odd)).at("x").is_null());
  EXPECT_THAT(to_compact(Element(odd)), HasSubstr(R"("x":null)"));
}

// Base64 of the placeholder, decoded far enough to check its PNG header.
std::vector<unsigned char> base64_decode(std::string_view s) {
  // A character's index in this string is its 6-bit value.
  static constexpr std::string_view abc =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    // Only the lowest bits of acc are still pending, so older ones may shift out of the top. For
    // "iV", 34 and 21 combine to 2197; with 12 bits held, shifting right by 4 gives 137, the 0x89
    // that begins a PNG, and 4 bits stay for the next character.
    acc = (acc << 6) | static_cast<uint32_t>(abc.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The limit is inclusive: exactly 16 MiB stays and one byte more is replaced. It applies only to
// inline data, so a longer https address is untouched, and the prefix is matched case-sensitively,
// so "DATA:" passes through at any tested size.
TEST(CapDataUrlSrc, ReplacesOnlyOversizedInlinePictures) {
  const std::size_t cap = 16 * 1024 * 1024;
  auto data_url = [](std::size_t size) {
    std::string s = "data:image/png;base64,";
    // Sets the total length, so the prefix counts towards the cap.
    s.resize(size, 'A');
    return s;
  };
  EXPECT_EQ(cap_data_url_src(data_url(cap + 1)), PLACEHOLDER_IMAGE_DATA_URL);
  EXPECT_EQ(cap_data_url_src(data_url(cap)).size(), cap);
  std::string https = "https://example.com/";
  https.resize(20'000'000, 'a');
  EXPECT_EQ(cap_data_url_src(https).size(), 20'000'000u);
  std::string upper = data_url(cap + 1);
  std::memcpy(upper.data(), "DATA:", 5);
  EXPECT_EQ(cap_data_url_src(upper).size(), cap + 1);
  EXPECT_EQ(cap_data_url_src(""), "");

  EXPECT_EQ(PLACEHOLDER_IMAGE_DATA_URL.size(), 118u);
  // The prefix "data:image/png;base64," is 22 characters long. The remaining 96 characters make 24
  // groups of 3 bytes, less 2 for padding: 70.
  auto png = base64_decode(PLACEHOLDER_IMAGE_DATA_URL.substr(22));
  ASSERT_EQ(png.size(), 70u);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
  // The chunk type follows the 8-byte signature and a 4-byte length. Width and height come next as
  // big-endian 32-bit numbers, so their lowest bytes are at 19 and 23.
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(png[19], 1);  // width 1
  EXPECT_EQ(png[23], 1);  // height 1
  EXPECT_EQ(png[24], 8);  // 8 bits per sample
  EXPECT_EQ(png[25], 6);  // RGBA
}

}  // namespace
}  // namespace quenza::model
