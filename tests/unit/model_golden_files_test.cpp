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
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::data_file;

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

// Damaged copies of the board file: each either fails with a message or reads
// to a record whose written text reads back to itself.
TEST(GoldenFiles, DamagedFilesFailCleanlyOrReadStably) {
  const std::string original = data_file("board_all_kinds.input.json");
  const std::string alphabet = "{}[]\",:.-+eE0123456789 ntruefalsl\\u\xc3\xff";
  std::mt19937_64 rng(2026);
  int accepted = 0;
  for (int n = 0; n < 4000; ++n) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.erase(at, 1 + rng() % 4); break;
        default: text.insert(at, 1, c); break;
      }
    }
    auto data = from_text<BoardData>(text);
    if (!data) {
      EXPECT_FALSE(data.message().empty());
      continue;
    }
    ++accepted;
    const std::string once = to_compact(*data);
    auto again = from_text<BoardData>(once);
    ASSERT_TRUE(again) << again.message() << "\n" << text;
    EXPECT_EQ(*again, *data);
    EXPECT_EQ(to_compact(*again), once);
    EXPECT_EQ(to_pretty(*from_text<BoardData>(to_pretty(*data))), to_pretty(*data));
  }
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace quenza::model
