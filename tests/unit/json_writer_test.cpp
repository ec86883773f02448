#include <cmath>
#include <limits>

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
