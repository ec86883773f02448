// Whole files: a board with every kind of element, written messily (keys
// shuffled, integers for floats, nulls, lenient values, positional records,
// unknown keys), and a boards.json; their exact compact and pretty texts are
// kept beside them.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "model/model.h"

namespace quenza::model {
namespace {

std::string data_file(const std::string& name) {
  std::ifstream f(std::string(QUENZA_TEST_DATA_DIR) + "/model/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class T>
T read_ok(const std::string& text) {
  auto r = from_text<T>(text);
  EXPECT_TRUE(r) << r.message();
  return r ? *r : T{};
}

TEST(GoldenFiles, BoardFileWithEveryKind) {
  auto data = read_ok<BoardData>(data_file("board_all_kinds.input.json"));
  ASSERT_EQ(data.elements.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(data.elements[k].type(), kElementTypes[k]);

  const std::string compact = data_file("board_all_kinds.compact.json");
  const std::string pretty = data_file("board_all_kinds.pretty.json");
  EXPECT_EQ(to_compact(data), compact);
  EXPECT_EQ(to_pretty(data), pretty);
  // Written texts are fixed points: reading and writing them changes nothing.
  EXPECT_EQ(to_compact(read_ok<BoardData>(compact)), compact);
  EXPECT_EQ(to_pretty(read_ok<BoardData>(pretty)), pretty);
  EXPECT_EQ(to_compact(read_ok<BoardData>(pretty)), compact);
  // The value form reads back to the same record.
  auto back = from_value<BoardData>(to_value(data));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, data);
}

TEST(GoldenFiles, BoardsList) {
  auto list = read_ok<BoardList>(data_file("boards.input.json"));
  const std::string golden = data_file("boards.json");
  EXPECT_EQ(to_pretty(list), golden);
  EXPECT_EQ(to_pretty(read_ok<BoardList>(golden)), golden);
}

// Numbers of every magnitude survive any number of reads and writes.
TEST(GoldenFiles, FloatsAreStableThroughRepeatedRoundTrips) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exp(-330, 310);
  std::string text = R"({"board":{"id":"b","name":"n","createdAt":"c","updatedAt":"u"},"elements":[)";
  for (int k = 0; k < 500; ++k) {
    double v = unit(rng) * std::pow(10.0, exp(rng));
    if (!std::isfinite(v)) v = 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    if (k) text += ",";
    text += R"({"type":"swatch","color":"c","id":"e","y":0,"width":1,"height":1,"zIndex":0,"x":)" +
            std::string(buf) + "}";
  }
  text += "]}";
  auto first = read_ok<BoardData>(text);
  std::string once = to_compact(first);
  auto second = read_ok<BoardData>(once);
  EXPECT_EQ(second, first);
  EXPECT_EQ(to_compact(second), once);
}

}  // namespace
}  // namespace quenza::model
