// The kept-as-written JSON tree: what it reads comes back as it was written,
// sorted by key, and what is not JSON is refused.
#include <gtest/gtest.h>

#include "json/lossless.h"
#include "json/parse.h"

using namespace quenza::json;

TEST(LosslessJson, WritesBackNumbersAndRepeatedKeysAsWritten) {
  struct Case {
    std::string in, pretty;
  };
  for (const auto& c : std::vector<Case>{
           {"1e400", "1e400"},
           {"-1E-400", "-1E-400"},
           {"123456789012345678901234567890", "123456789012345678901234567890"},
           {"[0.10,-0,2e+3]", "[\n  0.10,\n  -0,\n  2e+3\n]"},
           {R"({"b":1,"a":2,"b":3})", "{\n  \"a\": 2,\n  \"b\": 1,\n  \"b\": 3\n}"},
           {R"({"s":"\u00e9\ud83d\ude00\n\"","e":{},"l":[]})",
            "{\n  \"e\": {},\n  \"l\": [],\n  \"s\": \"\u00e9\U0001F600\\n\\\"\"\n}"},
           {" {\"k\" : [true,false,null]} ", "{\n  \"k\": [\n    true,\n    false,\n    null\n  ]\n}"},
       }) {
    auto v = parse_lossless(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.message();
    EXPECT_EQ(to_sorted_pretty_text(*v), c.pretty) << c.in;
  }
}

TEST(LosslessJson, LastOfARepeatedKeyCountsAndErasingDropsEvery) {
  auto v = parse_lossless(R"({"k":1,"x":true,"k":"two"})").value();
  ASSERT_TRUE(v.find("k"));
  EXPECT_EQ(v.find("k")->text, "two");
  v.erase("k");
  EXPECT_FALSE(v.contains("k"));
  EXPECT_EQ(v.members.size(), 1u);
}

// The readers' text holds the same content in text order; a number no
// 64-bit float can hold is null there, so that no record reads an infinity.
TEST(LosslessJson, ReaderTextParsesStrictlyWithNullForOutOfRangeNumbers) {
  auto v = parse_lossless(R"({"z":1e400,"a":[1e-400,12345678901234567890123],"a":2})").value();
  const std::string text = to_reader_text(v);
  EXPECT_EQ(text, R"({"z":null,"a":[1e-400,12345678901234567890123],"a":2})");
  EXPECT_TRUE(parse_value_tree(text).ok());
}

TEST(LosslessJson, RefusesWhatIsNotJson) {
  for (const std::string bad : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "1.", "-", "1e",
                                "tru", "\"\x01\"", "\"\\x\"", "\"\\ud800\"", "\"\\udc00x\"", "{} x",
                                "{'a':1}"}) {
    EXPECT_FALSE(parse_lossless(bad).ok()) << bad;
  }
  EXPECT_FALSE(parse_lossless(std::string(200, '[') + std::string(200, ']')).ok());
  EXPECT_TRUE(parse_lossless(std::string(100, '[') + std::string(100, ']')).ok());
}
