// The parse of a large text in parts must give exactly what the parse in one
// pass gives: the same tree, node for node (kinds, integer flags, repeated
// keys, strings in the text or copied), the same answer about the text's
// form, and on anything that pass refuses, its very error.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parallel_parts.h"
#include "json/json.h"
#include "json/parse_in_parts.h"
#include "json/structure_scan.h"

namespace quenza::json {
namespace {

// Small texts take the parallel road while this lives.
class PartsFromAnySize {
 public:
  explicit PartsFromAnySize(std::size_t runs = 4) : saved_(detail::parts_setting()) {
    detail::set_parts_setting({0, runs});
  }
  ~PartsFromAnySize() { detail::set_parts_setting(saved_); }

 private:
  detail::PartsSetting saved_;
};

bool in_text(std::string_view s, std::string_view text) {
  return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
}

// The first difference between two trees of `text`, or "" when there is none.
std::string difference(const Node& a, const Node& b, std::string_view text, const std::string& path = "$") {
  if (a.kind != b.kind) return path + ": kinds differ";
  if (a.size != b.size) return path + ": sizes differ";
  auto same_place = [&](std::string_view x, std::string_view y) {
    // A string in place in one is in place, at the same bytes, in the other.
    return in_text(x, text) == in_text(y, text) && (!in_text(x, text) || x.data() == y.data());
  };
  switch (a.kind) {
    case Kind::Null: return "";
    case Kind::Bool: return a.boolean == b.boolean ? "" : path + ": booleans differ";
    case Kind::Int: return a.i == b.i ? "" : path + ": integers differ";
    case Kind::UInt: return a.u == b.u ? "" : path + ": integers differ";
    case Kind::BigInt:
    case Kind::Double: return std::memcmp(&a.d, &b.d, sizeof a.d) == 0 ? "" : path + ": numbers differ";
    case Kind::String:
      if (a.string() != b.string()) return path + ": strings differ";
      return same_place(a.string(), b.string()) ? "" : path + ": a string is in the text in only one";
    case Kind::Array:
      for (std::size_t k = 0; k < a.size; ++k) {
        auto d = difference(a.items[k], b.items[k], text, path + "[" + std::to_string(k) + "]");
        if (!d.empty()) return d;
      }
      return "";
    case Kind::Object:
      for (std::size_t k = 0; k < a.size; ++k) {
        const Member& x = a.members[k];
        const Member& y = b.members[k];
        if (x.key != y.key || !same_place(x.key, y.key)) return path + ": keys differ at " + std::to_string(k);
        auto d = difference(x.value, y.value, text, path + "." + std::string(x.key));
        if (!d.empty()) return d;
      }
      return "";
  }
  return "";
}

// A board in the writer's compact form, its elements made by `element`.
std::string board_text(int count, const std::function<std::string(int)>& element) {
  std::string s = R"({"board":{"id":"b1","name":"Board"},"elements":[)";
  for (int k = 0; k < count; ++k) s += (k ? "," : "") + element(k);
  return s + R"(],"viewport":{"zoom":1.25,"x":-300.5,"y":120.0}})";
}

std::string note(int k) {
  const std::string n = std::to_string(k);
  return R"({"id":"el-)" + n + R"(","type":"note","x":)" + n + R"(.5,"y":90.0,"zIndex":)" + n +
         R"(,"title":"Note )" + n + R"(","synced":true,"items":[{"id":"a","done":false}],"extra":null})";
}

// The board with one element in place of the element at 2/3 of the list
// (in the third of four runs).
std::string board_with_late(const std::string& bad) {
  return board_text(24, [&](int k) { return k == 16 ? bad : note(k); });
}

enum class Mode { Strict, StrictNotingForm, ValueTree };

struct Outcome {
  Result<Document> doc;
  bool compact = false;
};

Outcome whole(std::string_view text, Mode mode, std::size_t max_depth) {
  if (mode == Mode::StrictNotingForm) {
    CompactMatcher form(text);
    auto doc = detail::parse_whole(text, max_depth, false, &form);
    const bool compact = doc.ok() && form.matched();
    return {std::move(doc), compact};
  }
  return {detail::parse_whole(text, max_depth, mode == Mode::ValueTree, nullptr), false};
}

Outcome through_api(std::string_view text, Mode mode, std::size_t max_depth) {
  switch (mode) {
    case Mode::Strict: return {parse_strict(text, max_depth), false};
    case Mode::StrictNotingForm: {
      bool compact = false;
      auto doc = parse_strict(text, compact, max_depth);
      return {std::move(doc), compact};
    }
    case Mode::ValueTree: return {parse_value_tree(text, max_depth), false};
  }
  return {fail("unreachable"), false};
}

struct Case {
  const char* name;
  std::string text;
  bool splits;  // takes the parallel road; otherwise falls back
  std::size_t max_depth = 128;
  bool compact = false;  // what the parse in one pass tells, noting the form
};

std::vector<Case> cases() {
  std::string spaced = R"({ "board" : {"id":"b1"} , "elements" :
  [ )";
  for (int k = 0; k < 20; ++k) spaced += (k ? " ,\n\t " : "") + note(k) + (k % 3 ? "\r\n" : "");
  spaced += " ]\n, \"viewport\":null }\n";

  std::string nested = "[";
  for (int k = 0; k < 20; ++k) nested += std::string(k ? "," : "") + "[1,[2,[3," + std::to_string(k) + "]],[],{}]";
  nested += "]";

  // Items three levels deep inside the array, which is two deep: 5 levels
  // in all, just what a limit of 5 allows.
  auto deep_item = [](int) { return std::string(R"({"a":[{"b":1}]})"); };
  std::string deep = board_text(20, deep_item);
  std::string too_deep = board_text(20, [&](int k) { return k == 16 ? R"({"a":[{"b":[1]}]})" : deep_item(k); });

  std::string root_array = "  [";
  for (int k = 0; k < 30; ++k) root_array += (k ? "," : "") + std::to_string(k * 7 - 50);
  root_array += "]  \n";

  std::string one_long_item = R"({"elements":[{"points":[)";
  for (int k = 0; k < 40; ++k) one_long_item += (k ? "," : "") + std::to_string(k) + ".25";
  one_long_item += "]}]}";

  std::string bracket_in_string = R"({"s":"[","t":"],\"[","elements":[)";
  for (int k = 0; k < 20; ++k) bracket_in_string += std::string(k ? "," : "") + R"("]")";
  bracket_in_string += "]}";

  return {
      {"the board's own compact text", board_text(24, note), true, 128, true},
      {"white space and line breaks between items", spaced, true},
      {"escapes in strings",
       board_text(24,
                  [](int k) {
                    return R"({"q":"a \"quoted\" word","b":"back\\slash","e":"caf\u00e9","r":"] and [","c":"\",[\",",)"
                           R"("u":"caf)" "\xc3\xa9" R"(","k":)" + std::to_string(k) + "}";
                  }),
       true},
      // Every comma follows a backslash escaped before a closing quote: a
      // scan that took \" for an escaped quote would cut inside strings.
      {"a backslash before the quote at each cut",
       board_text(24, [](int k) { return "\"item " + std::to_string(k) + " \\\\\""; }), true, 128, true},
      {"escaped quotes before commas inside strings",
       board_text(24, [](int k) { return "\"x\\\",\\\",\\\\\\\",\" ," + std::to_string(k); }), true},
      {"repeated keys", board_text(24, [](int k) {
         return R"({"a":1,"b":[1],"a":")" + std::to_string(k) + R"(","b":{"c":true},"a":null})";
       }), true, 128, true},
      {"nested arrays inside items", nested, true, 128, true},
      {"an empty array", R"({"elements":[],"viewport":{"zoom":1.0}})", false, 128, true},
      {"empty arrays and objects as items", board_text(60, [](int k) { return k % 2 ? "[]" : "{}"; }), true, 128,
       true},
      {"an array of one item", R"([{"id":"only","x":1.5}])", false, 128, true},
      {"one item holding the long array", one_long_item, true, 128, true},
      {"the array at the root, white space after it", root_array, true},
      {"brackets inside strings before the array", bracket_in_string, true, 128, true},
      {"integer literals of every kind",
       board_text(24,
                  [](int k) {
                    return "[" + std::to_string(k) +
                           ",-9223372036854775808,18446744073709551615,123456789012345678901234567890,-0,0.0,-0.0,"
                           "1e-400,1.5e300,12.50,1E2]";
                  }),
       true},
      {"a float not in the writer's form in a late item", board_with_late(R"({"x":1.50})"), true, 128, false},
      {"an escape the writer does not make in a late item", board_with_late(R"({"t":"\u0041"})"), true, 128,
       false},
      {"white space after the array", R"({"e":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20] })", true},
      {"deepest items the limit allows", deep, true, 5, true},
      {"scalar items with no level left below the array",
       R"({"e":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]})", true, 2, true},
      // Refused: the error must be the one-pass parse's.
      {"a bad token in the third run", board_with_late(R"({"a":tru})"), false},
      {"a missing comma in the third run", board_with_late(R"({"a":1} {"b":2})"), false},
      {"two commas in a row", board_text(24, [](int k) { return k == 16 ? "1," : "2"; }), false},
      {"invalid UTF-8 in the last run", board_text(24, [](int k) { return k == 22 ? "\"\xff\"" : note(k); }), false},
      {"a lone surrogate in the last run", board_text(24, [](int k) { return k == 22 ? R"("\ud800")" : "1"; }),
       false},
      {"an item one level too deep", too_deep, false, 5},
      {"items too deep for a limit of 2", deep, false, 2},
      {"the array itself too deep", deep, false, 1},
      {"a number out of range in the third run", board_with_late("1e400"), false},
      {"the array never closed", R"({"elements":[1,2,3,4,5,6,7,8,9,10,11,12,13,14)", false},
      {"a bracket that does not pair", R"({"elements":[1,2,3,4,5,6,7,8,9,10,11,12}])", false},
      {"trailing characters after the root", root_array + "x", false},
      {"a bad token before the array", R"({"a":nul,"e":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})", false},
      {"a bad token after the array", R"({"e":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],"a":01})", false},
  };
}

TEST(ParseInParts, GivesTheTreeAndErrorsOfTheParseInOnePass) {
  PartsFromAnySize parts;
  for (const Case& c : cases()) {
    for (Mode mode : {Mode::Strict, Mode::StrictNotingForm, Mode::ValueTree}) {
      SCOPED_TRACE(std::string(c.name) + (mode == Mode::Strict             ? " (strict)"
                                          : mode == Mode::StrictNotingForm ? " (noting the form)"
                                                                            : " (arguments)"));
      const Outcome one_pass = whole(c.text, mode, c.max_depth);
      if (mode == Mode::StrictNotingForm && one_pass.doc.ok()) {
        EXPECT_EQ(one_pass.compact, c.compact);
      }

      bool compact = !one_pass.compact;
      auto in_parts = detail::parse_in_parts(c.text, c.max_depth, mode == Mode::ValueTree,
                                             mode == Mode::StrictNotingForm ? &compact : nullptr);
      EXPECT_EQ(in_parts.has_value(), c.splits);
      if (in_parts) {
        ASSERT_TRUE(one_pass.doc.ok()) << one_pass.doc.message();
        EXPECT_EQ(difference(in_parts->root(), one_pass.doc->root(), c.text), "");
        if (mode == Mode::StrictNotingForm) {
          EXPECT_EQ(compact, one_pass.compact);
        }
      }

      // The public parses, which try the parts first, answer as one pass.
      const Outcome api = through_api(c.text, mode, c.max_depth);
      ASSERT_EQ(api.doc.ok(), one_pass.doc.ok()) << (api.doc.ok() ? one_pass.doc.message() : api.doc.message());
      if (api.doc.ok()) {
        EXPECT_EQ(difference(api.doc->root(), one_pass.doc->root(), c.text), "");
        EXPECT_EQ(to_boost(api.doc->root()), to_boost(one_pass.doc->root()));
        if (mode == Mode::StrictNotingForm) {
          EXPECT_EQ(api.compact, one_pass.compact);
        }
      } else {
        EXPECT_EQ(api.doc.message(), one_pass.doc.message());
        if (mode == Mode::StrictNotingForm) {
          EXPECT_FALSE(api.compact);
        }
      }
    }
  }
}

TEST(ParseInParts, SmallTextsAndOneRunStayInOnePass) {
  const std::string text = board_text(24, note);
  // Below the size the app sets, nothing splits.
  EXPECT_LT(text.size(), detail::PartsSetting{}.from_bytes);
  EXPECT_FALSE(detail::parse_in_parts(text, 128, false, nullptr));
  {
    PartsFromAnySize one_run(1);
    EXPECT_FALSE(detail::parse_in_parts(text, 128, false, nullptr));
  }
  // An array that is not most of the text is left to the one pass.
  std::string mostly_string = R"({"s":")" + std::string(4000, 'x') + R"(","e":[1,2,3,4,5,6,7,8]})";
  PartsFromAnySize parts;
  EXPECT_FALSE(detail::parse_in_parts(mostly_string, 128, false, nullptr));
}

TEST(ParseInParts, TheTreeOwnsTheMemoryOfEveryRun) {
  PartsFromAnySize parts(8);
  const std::string first = board_text(64, [](int k) { return R"({"t":"\u00e9 )" + std::to_string(k) + "\"}"; });
  const std::string second = board_text(64, [](int k) { return R"({"t":"\u00fc )" + std::to_string(k) + "\"}"; });
  auto doc = detail::parse_in_parts(first, 128, false, nullptr);
  ASSERT_TRUE(doc);
  // Memory a run let go of would be taken again by the next parse.
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(detail::parse_in_parts(second, 128, false, nullptr));
  auto one_pass = detail::parse_whole(first, 128, false, nullptr);
  ASSERT_TRUE(one_pass);
  EXPECT_EQ(difference(doc->root(), one_pass->root(), first), "");
  Document moved = std::move(*doc);
  EXPECT_EQ(to_boost(moved.root()), to_boost(one_pass->root()));
}

TEST(ParseInParts, ALargeBoardSplitsAtTheAppsOwnSetting) {
  std::string text = board_text(3000, note);
  ASSERT_GE(text.size(), detail::PartsSetting{}.from_bytes);
  bool compact = false;
  auto doc = parse_strict(text, compact);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(compact);
  auto one_pass = detail::parse_whole(text, 128, false, nullptr);
  ASSERT_TRUE(one_pass);
  EXPECT_EQ(difference(doc->root(), one_pass->root(), text), "");
  // Where more than one thread may work, it goes in parts.
  EXPECT_EQ(detail::parse_in_parts(text, 128, false, nullptr).has_value(), parallel_width() > 1);
}

TEST(StructureScan, FindsTheLargestArrayAndCutsOnlyBetweenItsItems) {
  struct ScanCase {
    std::string text;
    std::string array;  // its text, or "" for none
  } scans[] = {
      {R"({"a":[1,2],"b":[10,20,30,40]})", "[10,20,30,40]"},
      {R"([[1,2,3,4,5,6],[7,8]])", "[[1,2,3,4,5,6],[7,8]]"},
      {R"({"s":"[1,2,3,4,5,6,7,8,9]","e":[1,2]})", "[1,2]"},
      {R"({"s":"\"[1,2,3,4,5,6,7,8,9]","e":[1,2]})", "[1,2]"},
      {R"({"s":"\\","e":["\\",","]})", R"(["\\",","])"},
      {R"([{"a":1,"b":2,"c":3}])", ""},
      {R"([])", ""},
      {R"({"e":[1,2)", ""},
      {R"({"e":[1,2}])", ""},
      {R"({"e":"[1,2])", ""},
  };
  for (const auto& s : scans) {
    auto found = find_splittable_array(s.text, 128);
    if (s.array.empty()) {
      EXPECT_FALSE(found) << s.text;
      continue;
    }
    ASSERT_TRUE(found) << s.text;
    EXPECT_EQ(s.text.substr(found->open, found->close - found->open + 1), s.array) << s.text;
    for (std::size_t cut : found->cuts) {
      ASSERT_GT(cut, found->open);
      ASSERT_LT(cut, found->close);
      EXPECT_EQ(s.text[cut], ',') << s.text;
    }
  }
  // In a text of a few 64-byte blocks, short enough that every cut is
  // taken, with strings and escapes across the blocks' edges: every comma
  // between items, and none of those inside strings.
  std::string text = "[";
  std::vector<std::size_t> commas;
  for (int k = 0; k < 14; ++k) {
    if (k) {
      commas.push_back(text.size());
      text += ",";
    }
    text += "\"" + std::string(static_cast<std::size_t>(k % 4) * 5, 'x') + (k % 2 ? "\\\\" : "\\\",") + "\"";
  }
  text += "]";
  ASSERT_GT(text.size(), 128u);
  ASSERT_LT(text.size(), 256u);
  auto found = find_splittable_array(text, 128);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->cuts, commas);
  // Deeper than the limit: refused.
  EXPECT_FALSE(find_splittable_array("[[[[1,2]]]]", 3));
  EXPECT_TRUE(find_splittable_array("[[[[1,2]]]]", 4));
}

}  // namespace
}  // namespace quenza::json
