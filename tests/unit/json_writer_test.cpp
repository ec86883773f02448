#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "json/json.h"

namespace quenza::json {
namespace {

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\x1b[0m", R"("\u001b[0m")"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.string(c.in);
    EXPECT_EQ(w.text(), c.out);
  }
}

// The escaping rules one byte at a time, as the writer applied them before it
// copied clean runs a word at a time: the reference its text must equal.
std::string escaped_one_by_one(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) out += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
        else out += ch;
    }
  }
  return out + "\"";
}

// Every class of byte (each escape, the clean bytes beside them, multi-byte
// UTF-8, U+2028 which JSON allows as it is) at every place of strings that
// end inside, at and after an 8-byte word, as strings and as keys, compact
// and pretty, and matched by the CompactMatcher against the same text.
TEST(Writer, EscapesTheSameAtEveryPlaceOfAStringAsOneByteAtATime) {
  const std::string specials[] = {
      "\"", "\\", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'), "\x01", "\x1f", "\x1b",
      " ", "\x7f", "!", "#", "[", "]", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\x80", "\xff",
  };
  std::vector<std::string> inputs = {""};
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string s(length, 'x');
        inputs.push_back(std::string(s).insert(at, special));
        // Two of them, a word apart and next to each other.
        inputs.push_back(std::string(s).insert(at, special + special));
        inputs.push_back(std::string(s).insert(at, special + "12345678" + special));
      }
    }
    inputs.push_back(std::string(9, special[0]));
  }
  // Long ones, written in slices: escapes at and around the slice's edge.
  for (std::size_t at : {0u, 4094u, 4095u, 4096u, 4097u, 8191u, 8199u}) {
    std::string s(8200, 'y');
    s[at] = '"';
    inputs.push_back(s);
  }
  inputs.push_back(std::string(4096, '\n'));
  for (const std::string& in : inputs) {
    const std::string quoted = escaped_one_by_one(in);
    SCOPED_TRACE(quoted.substr(0, 80));
    Writer compact;
    compact.begin_array();
    compact.string(in);
    compact.string(in);
    compact.end_array();
    EXPECT_EQ(compact.text(), "[" + quoted + "," + quoted + "]");

    Writer keys;
    keys.begin_object();
    keys.key(in);
    keys.integer(1);
    keys.key(in);
    keys.string(in);
    keys.end_object();
    EXPECT_EQ(keys.text(), "{" + quoted + ":1," + quoted + ":" + quoted + "}");

    Writer pretty(true);
    pretty.begin_object();
    pretty.key(in);
    pretty.string(in);
    pretty.end_object();
    EXPECT_EQ(pretty.text(), "{\n  " + quoted + ": " + quoted + "\n}");

    const std::string text = "[" + quoted + "]";
    CompactMatcher m(text);
    m.begin_array();
    m.string(in);
    m.end_array();
    EXPECT_TRUE(m.matched());
  }
}

// A key given as a literal is copied as it stands when it needs no escape;
// it must write exactly what the same key as a string_view writes, also for
// a literal that needs escapes, one too long for that road, an empty one
// and a char array whose text ends at a NUL before its end.
TEST(Writer, KeysGivenAsLiteralsWriteAsTheSameKeysAsText) {
  char buffer[16] = "short";
  auto both = [&](auto&& write_key, std::string_view as_text) {
    for (const bool pretty : {false, true}) {
      Writer literal(pretty), text(pretty);
      for (Writer* w : {&literal, &text}) {
        w->begin_object();
        for (int k = 0; k < 2; ++k) {  // the second after a comma
          if (w == &literal) write_key(*w);
          else w->key(as_text);
          w->integer(k);
        }
        w->end_object();
      }
      EXPECT_EQ(literal.text(), text.text()) << as_text;
    }
  };
  both([](Writer& w) { w.key("x"); }, "x");
  both([](Writer& w) { w.key("zIndex"); }, "zIndex");
  both([](Writer& w) { w.key("thumbnailSrc"); }, "thumbnailSrc");
  both([](Writer& w) { w.key(""); }, "");
  both([](Writer& w) { w.key("a\"quote"); }, "a\"quote");
  both([](Writer& w) { w.key("back\\slash"); }, "back\\slash");
  both([](Writer& w) { w.key("tab\there"); }, "tab\there");
  both([](Writer& w) { w.key("\x01start"); }, "\x01start");
  both([](Writer& w) { w.key("end\x1f"); }, "end\x1f");
  both([](Writer& w) { w.key("caf\xc3\xa9"); }, "caf\xc3\xa9");
  both([](Writer& w) { w.key("exactly thirty-two bytes long ok"); }, "exactly thirty-two bytes long ok");
  both([](Writer& w) { w.key("a key of more than thirty-two bytes, past the short road"); },
       "a key of more than thirty-two bytes, past the short road");
  both([&](Writer& w) { w.key(buffer); }, "short");
  Writer w;
  w.begin_object();
  w.key("x");
  w.integer(1);
  w.key("y");
  w.integer(2);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"x":1,"y":2})");
}

TEST(Writer, WritesNonFiniteFloatsAsNull) {
  Writer w;
  w.begin_array();
  w.number(std::numeric_limits<double>::infinity());
  w.number(std::nan(""));
  w.number(-0.0);
  w.integer(-7);
  w.uinteger(18446744073709551615u);
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null,-0.0,-7,18446744073709551615]");
}

void sample(Writer& w) {
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(1);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b");
  w.begin_object();
  w.key("c");
  w.null();
  w.end_object();
  w.key("d");
  w.boolean(true);
  w.end_object();
}

TEST(Writer, CompactAndPrettyLayouts) {
  Writer compact(false);
  sample(compact);
  EXPECT_EQ(compact.text(), R"({"a":[1,{},[]],"b":{"c":null},"d":true})");
  Writer pretty(true);
  sample(pretty);
  EXPECT_EQ(pretty.text(),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": null\n"
            "  },\n"
            "  \"d\": true\n"
            "}");
}

TEST(Writer, GenericValuesHaveTheirKeysInByteOrder) {
  boost::json::value v = {{"zeta", 1}, {"Alpha", {{"y", 1.0}, {"x", 2}}}, {"\xc3\xa9", false},
                          {"alpha", boost::json::array{3.5, nullptr}}};
  EXPECT_EQ(to_compact_text(v),
            R"({"Alpha":{"x":2,"y":1.0},"alpha":[3.5,null],"zeta":1,)"
            "\"\xc3\xa9\":false}");
  EXPECT_EQ(to_pretty_text(boost::json::object{}), "{}");
  EXPECT_EQ(to_pretty_text(boost::json::value{{"k", boost::json::array{}}}), "{\n  \"k\": []\n}");
}

TEST(ValueBuilder, BuildsTheSameMembersAsTheTextWriter) {
  ValueBuilder b;
  b.begin_object();
  b.key("n");
  b.number(3.0);
  b.key("inf");
  b.number(std::numeric_limits<double>::infinity());
  b.key("list");
  b.begin_array();
  b.string("s");
  b.begin_object();
  b.key("k");
  b.integer(1);
  b.end_object();
  b.end_array();
  b.end_object();
  boost::json::value v = b.take();
  EXPECT_EQ(to_compact_text(v), R"({"inf":null,"list":["s",{"k":1}],"n":3.0})");
}

}  // namespace
}  // namespace quenza::json
