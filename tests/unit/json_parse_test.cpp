#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"

namespace quenza::json {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string parse_error(std::string_view text) {
  auto r = parse_strict(text);
  return r ? std::string("ok") : r.message();
}

TEST(StrictParse, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    std::string error;  // a prefix of the message, or "ok"
  } cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {" \n\t ", "unexpected end of input"},
      {"{\"a\":1}\n", "ok"},
      {" \r\n{\"a\":1} \t\r\n", "ok"},
      {"{\"a\":1} {\"b\":2}", "trailing characters at line 1 column 9"},
      {"{\"a\":1}x", "trailing characters"},
      {"[1,2]\n\n]", "trailing characters at line 3 column 1"},
      {"{\"a\":1,}", "syntax error"},
      {"{\"a\":tru}", "syntax error"},
      {"{\"a\":1", "unexpected end of input"},
      {"// c\n{}", "syntax error"},
      {"NaN", "syntax error"},
      {"[Infinity]", "syntax error"},
  };
  for (const auto& c : cases) {
    if (c.error == "ok") EXPECT_EQ(parse_error(c.text), "ok") << c.text;
    else EXPECT_THAT(parse_error(c.text), StartsWith(c.error)) << c.text;
  }
}

TEST(StrictParse, RefusesInvalidUtf8AndLoneSurrogates) {
  const char* bad[] = {
      "\"\xff\"",              // never valid
      "\"\xc0\xaf\"",          // overlong "/"
      "\"\xe0\x80\xaf\"",      // overlong
      "\"\xed\xa0\x80\"",      // an encoded surrogate
      "\"\xf4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xe2\x82\"",          // cut short
      "{\"\xff\":1}",          // in a key
  };
  for (const char* text : bad)
    EXPECT_THAT(parse_error(text), StartsWith("invalid UTF-8")) << text;
  EXPECT_THAT(parse_error(R"(["\ud800"])"), StartsWith("invalid unicode escape"));
  EXPECT_THAT(parse_error(R"(["\udc00x"])"), StartsWith("invalid unicode escape"));

  auto ok = parse_strict("[\"\xe2\x82\xac \\ud83d\\ude00 \\u00e9\"]");
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(ok->root().array()[0].string(), "\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9");
}

// A number beyond a 64-bit float would become an infinity, which the writers
// can only write as null, leaving a board file that no longer reads.
TEST(StrictParse, RefusesNumbersBeyondAFloatAndFlushesTinyOnes) {
  const std::string huge_integer = "[1" + std::string(320, '0') + "]";
  const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
  for (std::string text : {std::string("1e400"), std::string("[-1e400]"),
                           std::string("{\"x\":1.8e308}"), huge_integer})
    EXPECT_THAT(parse_error(text), StartsWith("number out of range")) << text;

  auto tiny = parse_strict("[1e-400, -1e-400, " + tiny_fraction + "]");
  ASSERT_TRUE(tiny) << tiny.message();
  for (const Node& n : tiny->root().array()) EXPECT_EQ(n.number(), 0.0);
  EXPECT_TRUE(std::signbit(tiny->root().array()[1].number()));
}

TEST(StrictParse, TellsNumberLiteralsApart) {
  auto doc = parse_strict("[1, -9223372036854775808, 18446744073709551615, "
                          "18446744073709551616, 2.0, 1e2, -0]");
  ASSERT_TRUE(doc) << doc.message();
  auto items = doc->root().array();
  EXPECT_EQ(items[0].kind, Kind::Int);
  EXPECT_EQ(items[1].kind, Kind::Int);
  EXPECT_EQ(items[1].i, INT64_MIN);
  EXPECT_EQ(items[2].kind, Kind::UInt);
  EXPECT_EQ(items[2].u, UINT64_MAX);
  EXPECT_EQ(items[3].kind, Kind::BigInt);
  EXPECT_EQ(items[3].d, 18446744073709551616.0);
  EXPECT_EQ(items[4].kind, Kind::Double);
  EXPECT_EQ(items[5].kind, Kind::Double);
  EXPECT_EQ(items[6].kind, Kind::Int);
}

// Boost.JSON 1.81's own conversion misses the nearest double for about a
// quarter of all values; ours must not.
TEST(StrictParse, ReadsEveryFloatLiteralToTheNearestDouble) {
  std::mt19937_64 rng(7);
  std::string text = "[";
  std::vector<double> expected;
  while (expected.size() < 50000) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char buf[64];
    char* end = std::to_chars(buf, buf + 64, d, std::chars_format::scientific).ptr;
    if (!expected.empty()) text += ',';
    text.append(buf, end);
    expected.push_back(d);
  }
  text += "]";
  auto doc = parse_strict(text);
  ASSERT_TRUE(doc) << doc.message();
  auto items = doc->root().array();
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t k = 0; k < items.size(); ++k) ASSERT_EQ(items[k].number(), expected[k]) << k;
}

TEST(StrictParse, KeepsRepeatedKeysInOrder) {
  auto doc = parse_strict(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc);
  auto members = doc->root().object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[2].key, "a");
  EXPECT_EQ(members[2].value.i, 3);
}

TEST(StrictParse, UnescapesKeysAndStrings) {
  auto doc = parse_strict(R"({"a\nb":"x\"y\\z\/\u0041", "plain":"text"})");
  ASSERT_TRUE(doc);
  auto members = doc->root().object();
  EXPECT_EQ(members[0].key, "a\nb");
  EXPECT_EQ(members[0].value.string(), "x\"y\\z/A");
  EXPECT_EQ(members[1].value.string(), "text");
}

// A text is the writer's compact form only when writing its tree gives it
// back byte for byte. The keys of every case are in byte order, so that the
// boost value's writer (which sorts them) is a second judge.
TEST(StrictParse, TellsWhetherTheTextIsTheWritersCompactForm) {
  struct Case {
    std::string text;
    bool compact;
  } cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":"x","d":1.5,"e":{}})", true},
      {R"({"a": 1})", false},
      {"{\"a\":1}\n", false},
      {" {\"a\":1}", false},
      {"[1,\n2]", false},
      {"[ ]", false},
      {"[]", true},
      {R"([[],{},[{}]])", true},
      {R"("x")", true},
      {"5", true},
      {"null", true},
      // Numbers: each value has one form.
      {R"({"a":1.0})", true},
      {R"({"a":1.50})", false},
      {R"({"a":100.0})", true},
      {R"({"a":-5.0})", true},
      {R"({"a":120.00})", false},
      {R"({"a":999999999999999.0})", true},
      {R"({"a":1000000000000000.0})", true},
      {R"({"a":1e2})", false},
      {R"({"a":1E2})", false},
      {R"({"a":0})", true},
      {R"({"a":-0})", false},
      {R"({"a":-0.0})", true},
      {R"({"a":0.1})", true},
      {R"({"a":0.10})", false},
      {R"({"a":1e-7})", true},
      {R"({"a":0.0000001})", false},
      {R"({"a":1e16})", true},
      {R"({"a":10000000000000000.0})", false},
      {R"({"a":-9223372036854775808})", true},
      {R"({"a":18446744073709551615})", true},
      {R"({"a":18446744073709551616})", false},
      // Strings: only the writer's escapes, and all of them.
      {R"({"s":"/"})", true},
      {R"({"s":"\/"})", false},
      {"{\"s\":\"\xc3\xa9\"}", true},
      {R"({"s":"\u00e9"})", false},
      {R"({"s":"a\nb\t\"\\"})", true},
      {R"({"s":"\u000a"})", false},
      {R"({"s":"\u001f"})", true},
      {R"({"s":"\u001F"})", false},
      {R"({"s":"\u0022"})", false},
      {R"({"s":"a long text before \"its escape\" and after"})", true},
      {R"({"s":"a long text before \u0041 and after"})", false},
      {R"({"a\nb":1})", true},
      {R"({"a\u000ab":1})", false},
  };
  for (const auto& c : cases) {
    bool compact = !c.compact;
    auto doc = parse_strict(c.text, compact);
    ASSERT_TRUE(doc) << c.text << ": " << doc.message();
    EXPECT_EQ(compact, c.compact) << c.text;
    EXPECT_EQ(compact, to_compact_text(to_boost(doc->root())) == c.text) << c.text;
    // The same tree as the plain strict parse.
    auto plain = parse_strict(c.text);
    ASSERT_TRUE(plain);
    EXPECT_EQ(to_boost(doc->root()), to_boost(plain->root())) << c.text;
  }
  // What the plain parse refuses, this one refuses with the same message.
  for (std::string_view bad : {"{\"a\":1", "[1e400]", "{\"a\":1} x", "\"\\ud800\""}) {
    bool compact = true;
    auto doc = parse_strict(bad, compact);
    ASSERT_FALSE(doc) << bad;
    EXPECT_EQ(doc.message(), parse_strict(bad).message());
    EXPECT_FALSE(compact);
  }
}

TEST(ParseValue, KeepsTheLastOfRepeatedKeysAndRefusesHugeNumbers) {
  auto v = parse_value(R"({"a":1,"b":{"c":true,"c":false},"a":2.5})");
  ASSERT_TRUE(v) << v.message();
  EXPECT_EQ(v->at("a").as_double(), 2.5);
  EXPECT_EQ(v->at("b").at("c").as_bool(), false);
  EXPECT_EQ(v->as_object().size(), 2u);
  EXPECT_FALSE(parse_value("[1e400]"));
  EXPECT_FALSE(parse_value("{} x"));
  // Nearest double, where boost::json::parse is off by one unit.
  auto precise = parse_value("[1.3927926388013963e-143]");
  ASSERT_TRUE(precise);
  EXPECT_EQ(precise->as_array()[0].as_double(), 1.3927926388013963e-143);
}

// The arguments' reading keeps, of a repeated key, the place of its first
// appearance and the value of its last, as inserting the members one by one
// into a map does. Keys of every length up to past two words (each is
// hashed from its bytes read in pieces), keys alike in their first and last
// eight bytes and their length, and objects of up to 32 keys and beyond.
TEST(ParseValue, RepeatedKeysKeepTheirFirstPlaceAndTheirLastValue) {
  std::vector<std::vector<std::string>> objects;
  std::vector<std::string> lengths;
  for (std::size_t n = 0; n <= 20; ++n) lengths.push_back(std::string(n, 'k'));
  objects.push_back(lengths);
  for (std::size_t n = 1; n <= 20; ++n) {
    std::vector<std::string> keys = lengths;
    keys.push_back(std::string(n, 'k'));  // a repeat of each length in turn
    keys.push_back(std::string(n - 1, 'k') + "z");  // the same length, its last byte another
    keys.push_back("z" + std::string(n - 1, 'k'));  // its first byte another
    objects.push_back(keys);
  }
  // Same first and last eight bytes and length, a different middle.
  objects.push_back({"abcdefgh-1-12345678", "abcdefgh-2-12345678", "abcdefgh-1-12345678", "abcdefgh-3-12345678"});
  for (const std::size_t count : {2u, 31u, 32u, 33u, 80u}) {
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < count; ++k) keys.push_back("key" + std::to_string(k % (count / 2 + 1)));
    objects.push_back(keys);
  }
  for (const auto& keys : objects) {
    std::string text = "{";
    std::vector<std::pair<std::string, int>> expected;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      text += (k ? ",\"" : "\"") + keys[k] + "\":" + std::to_string(k);
      auto same = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == keys[k]; });
      if (same == expected.end()) expected.emplace_back(keys[k], static_cast<int>(k));
      else same->second = static_cast<int>(k);
    }
    text += "}";
    auto doc = parse_value_tree(text);
    ASSERT_TRUE(doc) << text;
    std::vector<std::pair<std::string, int>> got;
    for (const Member& m : doc->root().object()) got.emplace_back(std::string(m.key), static_cast<int>(m.value.i));
    EXPECT_EQ(got, expected) << text;
  }
}

// The typed readers find a member's field by comparing keys in words and
// pieces; it must say what comparing the bytes says, for keys of every
// length up to past three words that differ at any one byte or not at all.
TEST(FieldKeys, CompareAsTheirBytesDo) {
  for (std::size_t n = 0; n <= 26; ++n) {
    std::string a;
    for (std::size_t k = 0; k < n; ++k) a += static_cast<char>('a' + k);
    EXPECT_TRUE(detail::same_key(a, std::string(a))) << a;
    EXPECT_FALSE(detail::same_key(a, a + "x")) << a;
    if (n) {
      EXPECT_FALSE(detail::same_key(a, a.substr(0, n - 1))) << a;
    }
    for (std::size_t at = 0; at < n; ++at) {
      for (const char other : {'A', '\0', '\xff'}) {
        std::string b = a;
        b[at] = other;
        EXPECT_FALSE(detail::same_key(a, b)) << a << " at " << at;
        EXPECT_FALSE(detail::same_key(b, a)) << a << " at " << at;
      }
    }
  }
}

// A tree written out with every kind and every member in order, so that two
// trees compare equal only when a reader cannot tell them apart.
std::string dump(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return n.boolean ? "true" : "false";
    case Kind::Int: return "int:" + std::to_string(n.i);
    case Kind::UInt: return "uint:" + std::to_string(n.u);
    case Kind::BigInt: return "bigint:" + format_double(n.d);
    case Kind::Double: {
      std::uint64_t bits;
      std::memcpy(&bits, &n.d, sizeof bits);
      return "double:" + std::to_string(bits);
    }
    case Kind::String: return "\"" + std::string(n.string()) + "\"";
    case Kind::Array: {
      std::string out = "[";
      for (const Node& item : n.array()) out += dump(item) + ",";
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      for (const Member& m : n.object()) out += "\"" + std::string(m.key) + "\":" + dump(m.value) + ",";
      return out + "}";
    }
  }
  return "?";
}

std::string nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::string many_keys(int n, std::string_view tail) {
  std::string out = "{";
  for (int k = 0; k < n; ++k) out += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  return out + std::string(tail) + "}";
}

// The arguments tree is the tree of the boost value that the strict tree
// turns into (insert_or_assign, member by member), without making that value.
TEST(ParseValueTree, IsTheTreeOfTheBoostValueOfTheStrictParse) {
  const std::string cases[] = {
      R"({"a":1,"b":2})",
      R"({"a":1,"b":{"c":true,"c":false},"a":2.5})",
      R"({"a":1,"a":2,"b":3,"a":"last"})",
      R"({"x":{"y":1},"x":[1,2],"x":null})",
      R"([{"k":1,"k":2},{"k":3},[{"k":4,"j":5,"k":6}]])",
      R"({"\u0078":1,"x":2})",  // one key once unescaped
      R"({"":1,"":2})",
      // Same length, same first and last eight bytes: two keys.
      R"({"aaaaaaaa1bbbbbbbb":1,"aaaaaaaa2bbbbbbbb":2,"aaaaaaaa1bbbbbbbb":3})",
      many_keys(32, R"("k3":"again")"),
      many_keys(40, R"("k39":"again","k0":"first")"),
      many_keys(200, R"("k7":[])"),
      R"({"n":99999999999999999999,"m":-9223372036854775809,"u":18446744073709551615})",
      R"({"i":-9223372036854775808,"z":-0.0,"e":1e-400,"f":0.10000000000000002})",
      "[" + nested(200) + "]",
      R"("just a string")",
      "17",
  };
  for (const std::string& text : cases) {
    auto strict = parse_strict(text, 256);
    ASSERT_TRUE(strict) << text << ": " << strict.message();
    const boost::json::value value = to_boost(strict->root());
    Document via_boost = Document::from_boost(value);
    auto tree = parse_value_tree(text, 256);
    ASSERT_TRUE(tree) << text << ": " << tree.message();
    EXPECT_EQ(dump(tree->root()), dump(via_boost.root())) << text;
  }
}

TEST(ParseValueTree, RefusesWhatTheStrictParseRefusesWithItsMessage) {
  const std::string cases[] = {"[1e400]", "{} x", "{\"a\":1,}", "[\"\\ud800\"]", "[\"\xff\"]", nested(257), ""};
  for (const std::string& text : cases) {
    auto strict = parse_strict(text, 256);
    auto tree = parse_value_tree(text, 256);
    ASSERT_FALSE(strict) << text;
    ASSERT_FALSE(tree) << text;
    EXPECT_EQ(tree.message(), strict.message()) << text;
  }
}

TEST(TextPosition, CountsLinesAndColumnsFromOne) {
  EXPECT_EQ(describe_position("ab\ncd", 0), " at line 1 column 1");
  EXPECT_EQ(describe_position("ab\ncd", 4), " at line 2 column 2");
  EXPECT_EQ(find_invalid_utf8("ok \xc3\xa9"), std::string_view::npos);
  EXPECT_EQ(find_invalid_utf8("ok \xc3"), 3u);
}

}  // namespace
}  // namespace quenza::json
