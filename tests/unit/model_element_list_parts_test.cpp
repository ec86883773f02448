// A long element list is read, written and compared with a tree in parts at
// once: each of those roads must give exactly what the one-by-one road
// gives, records, text, spans and first error alike.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/parse.h"
#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

namespace bj = boost::json;
using ::testing::HasSubstr;

using testing::element_texts;

// `count` elements cycling through `kinds`, with distinct ids.
std::vector<std::string> cycle(const std::vector<std::string>& kinds, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < count; ++k) {
    bj::value e = bj::parse(kinds[k % kinds.size()]);
    if (e.is_object()) e.as_object()["id"] = "e" + std::to_string(k);
    out.push_back(bj::serialize(e));
  }
  return out;
}

std::string board_text(const std::vector<std::string>& elements) {
  std::string s = R"({"board":{"id":"b","name":"B","createdAt":"2026-01-01T00:00:00+00:00",)"
                  R"("updatedAt":"2026-01-01T00:00:00+00:00"},"elements":[)";
  for (std::size_t k = 0; k < elements.size(); ++k) s += (k ? "," : "") + elements[k];
  return s + R"(],"viewport":{"zoom":1.5,"panX":-2,"panY":3}})";
}

// The roads: one by one, and in 2, 3 and 4 parts from two items on (the
// parts run on the calling thread when no other is free; the joining is
// the same).
struct Road {
  const char* name;
  ListParts parts;
};
constexpr Road kSequential{"one by one", {SIZE_MAX, 1, 1}};
constexpr Road kParallelRoads[] = {{"2 parts", {2, 2, 2}},
                                   {"3 parts", {2, 3, 3}},
                                   {"4 parts", {2, 4, 4}},
                                   {"as the app has it", {2, 0, 0}}};

class ModelElementListParts : public ::testing::Test {
 protected:
  void TearDown() override { set_list_parts(saved_); }
  ListParts saved_ = list_parts();
};

// What one road reads from a text: the records, or the error.
struct ReadResult {
  bool ok = false;
  BoardData data;
  std::string error;
};
ReadResult read_on(const Road& road, const std::string& text) {
  set_list_parts(road.parts);
  auto r = from_text<BoardData>(text);
  return r ? ReadResult{true, std::move(r).value(), {}} : ReadResult{false, {}, r.message()};
}

void expect_same_read(const std::string& text, const std::string& what) {
  const ReadResult want = read_on(kSequential, text);
  for (const Road& road : kParallelRoads) {
    SCOPED_TRACE(std::string(road.name) + ": " + what);
    const ReadResult got = read_on(road, text);
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.error, want.error);
    EXPECT_TRUE(got.data == want.data);
  }
}

// A bad element at `index` of a list of `count` (an element whose zIndex
// is text).
std::vector<std::string> with_bad(std::vector<std::string> list, std::size_t index, const std::string& bad) {
  list[index] = bad;
  return list;
}

const std::string kBadZ =
    R"({"type":"note","id":"z","x":0,"y":0,"width":1,"height":1,"zIndex":"top","title":"t","content":"c"})";
const std::string kBadKind = R"({"type":"sticker","id":"k","x":0,"y":0,"width":1,"height":1,"zIndex":0})";
const std::string kNotRecord = R"("just text")";

TEST_F(ModelElementListParts, ReadsTheRecordsAndTheFirstErrorOfTheOneByOneRead) {
  const auto canonical = element_texts("board_all_kinds.compact.json");
  const auto messy = element_texts("board_all_kinds.input.json");
  ASSERT_EQ(canonical.size(), 9u);
  const auto forty = cycle(canonical, 40);

  struct Case {
    std::string name;
    std::vector<std::string> elements;
    std::string error;  // what the first error names, or empty
  } cases[] = {
      {"every kind, canonical", cycle(canonical, 40), ""},
      {"every kind, as an older or other writer wrote them", cycle(messy, 40), ""},
      {"one item", cycle(canonical, 1), ""},
      {"no items", {}, ""},
      {"a bad element in a late part and another in an earlier one",
       with_bad(with_bad(forty, 35, kBadKind), 12, kBadZ), "expected i32 at elements[12].zIndex"},
      {"a bad element in the last part only", with_bad(forty, 39, kBadKind),
       "unknown variant `sticker`, expected one of `image`"},
      {"bad elements first and last", with_bad(with_bad(forty, 39, kBadZ), 0, kNotRecord),
       "expected internally tagged enum Element at elements[0]"},
      {"two bad elements in one part", with_bad(with_bad(forty, 22, kBadKind), 21, kBadZ),
       "at elements[21].zIndex"},
  };
  for (const auto& c : cases) {
    expect_same_read(board_text(c.elements), c.name);
    if (!c.error.empty()) {
      const ReadResult got = read_on(kParallelRoads[2], board_text(c.elements));
      EXPECT_THAT(got.error, HasSubstr(c.error)) << c.name;
    }
  }
}

// The lists of the other readers (the page's list of elements, a tree from
// a value) take the same road.
TEST_F(ModelElementListParts, AListReadAloneOrFromAValueIsTheSame) {
  const auto list = cycle(element_texts("board_all_kinds.input.json"), 30);
  for (const auto& elements : {list, with_bad(with_bad(list, 25, kBadKind), 4, kBadZ)}) {
    std::string text = "[";
    for (std::size_t k = 0; k < elements.size(); ++k) text += (k ? "," : "") + elements[k];
    text += "]";
    set_list_parts(kSequential.parts);
    const auto want = from_text<std::vector<Element>>(text);
    const auto want_value = from_value<std::vector<Element>>(bj::parse(text));
    for (const Road& road : kParallelRoads) {
      SCOPED_TRACE(road.name);
      set_list_parts(road.parts);
      const auto got = from_text<std::vector<Element>>(text);
      const auto got_value = from_value<std::vector<Element>>(bj::parse(text));
      ASSERT_EQ(got.ok(), want.ok());
      ASSERT_EQ(got_value.ok(), want_value.ok());
      if (want) {
        EXPECT_TRUE(*got == *want);
        EXPECT_TRUE(*got_value == *want_value);
      } else {
        EXPECT_EQ(got.message(), want.message());
        EXPECT_EQ(got_value.message(), want_value.message());
      }
    }
  }
}

// Records written by each road: the compact text byte for byte, the pretty
// text (which stays one by one) and the spliced text with its spans.
TEST_F(ModelElementListParts, WritesTheTextOfTheOneByOneWriter) {
  set_list_parts(kSequential.parts);
  const auto read_all = [](const std::vector<std::string>& elements) {
    auto r = from_text<BoardData>(board_text(elements));
    EXPECT_TRUE(r) << r.message();
    return r ? *r : BoardData{};
  };
  const auto canonical = element_texts("board_all_kinds.compact.json");
  struct Case {
    std::string name;
    BoardData data;
  } cases[] = {
      {"every kind", read_all(cycle(canonical, 40))},
      {"every kind from other writers' forms", read_all(cycle(element_texts("board_all_kinds.input.json"), 37))},
      {"one item", read_all(cycle(canonical, 1))},
      {"no items", read_all({})},
  };
  for (const auto& c : cases) {
    set_list_parts(kSequential.parts);
    const std::string compact = to_compact(c.data);
    const std::string pretty = to_pretty(c.data);
    const std::string list = to_compact(c.data.elements);
    // Texts of an earlier write spliced in, each differing from its record
    // as a later edit would leave it: of every third element, and of all
    // but the first (a patch, whose few new texts are written one by one).
    for (const std::size_t every : {3, 0}) {
      std::vector<std::string> earlier;
      for (std::size_t k = 0; k < c.data.elements.size(); ++k) {
        const bool spliced = every ? k % every == 1 : k > 0;
        earlier.push_back(spliced ? to_compact(c.data.elements[(k + 1) % c.data.elements.size()]) : "");
      }
      const std::vector<std::string_view> known(earlier.begin(), earlier.end());
      set_list_parts(kSequential.parts);
      std::vector<TextSpan> want_spans;
      const std::string spliced = to_compact_spliced(c.data, known, want_spans);
      for (const Road& road : kParallelRoads) {
        SCOPED_TRACE(c.name + ", " + road.name + (every ? ", some spliced" : ", all but one spliced"));
        set_list_parts(road.parts);
        EXPECT_EQ(to_compact(c.data), compact);
        EXPECT_EQ(to_pretty(c.data), pretty);
        EXPECT_EQ(to_compact(c.data.elements), list);
        std::vector<TextSpan> spans;
        EXPECT_EQ(to_compact_spliced(c.data, known, spans, "left over from another text"), spliced);
        ASSERT_EQ(spans.size(), want_spans.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
          EXPECT_EQ(spans[k].offset, want_spans[k].offset) << k;
          EXPECT_EQ(spans[k].size, want_spans[k].size) << k;
        }
      }
    }
  }
}

// Whether the records write as a tree, told by each road as one by one.
TEST_F(ModelElementListParts, ComparesTheRecordsWithTheTreeAsOneByOne) {
  set_list_parts(kSequential.parts);
  auto data = from_text<BoardData>(board_text(cycle(element_texts("board_all_kinds.compact.json"), 40)));
  ASSERT_TRUE(data) << data.message();
  const std::string compact = to_compact(*data);
  auto replaced = [&](const std::string& from, const std::string& to, bool last = true) {
    std::string text = compact;
    const auto at = last ? text.rfind(from) : text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string last_element = to_compact(data->elements.back());
  struct Case {
    std::string name;
    std::string text;
    bool matches;
  } cases[] = {
      {"the compact text", compact, true},
      {"an element in the last part differs", replaced("\"id\":\"e39\"", "\"id\":\"e39x\""), false},
      {"an element in the first part differs", replaced("\"id\":\"e1\"", "\"id\":\"e1x\"", false), false},
      {"one element fewer", replaced("," + last_element + "]", "]"), false},
      {"one element more", replaced(last_element + "]", last_element + "," + last_element + "]"), false},
      {"elements not a list",
       "{\"board\":" + to_compact(data->board) + ",\"elements\":{\"a\":" + to_compact(data->elements) +
           "},\"viewport\":" + to_compact(*data->viewport) + "}",
       false},
  };
  for (const auto& c : cases) {
    auto tree = json::parse_value_tree(c.text);
    ASSERT_TRUE(tree) << c.name << ": " << tree.message();
    set_list_parts(kSequential.parts);
    EXPECT_EQ(writes_as_tree(*data, tree->root()), c.matches) << c.name;
    for (const Road& road : kParallelRoads) {
      set_list_parts(road.parts);
      EXPECT_EQ(writes_as_tree(*data, tree->root()), c.matches) << c.name << ", " << road.name;
    }
  }
}

// At the app's own threshold: a list just below it takes one road and one
// just above it the other, with the same records and text.
TEST_F(ModelElementListParts, ListsJustBelowAndAboveTheThreshold) {
  const std::size_t threshold = ListParts{}.threshold;
  const auto kinds = element_texts("board_all_kinds.compact.json");
  for (const std::size_t count : {threshold - 1, threshold, threshold + 1}) {
    const std::string text = board_text(cycle(kinds, count));
    const std::string bad = board_text(with_bad(with_bad(cycle(kinds, count), count - 1, kBadKind), count / 2, kBadZ));
    set_list_parts(kSequential.parts);
    const auto want = from_text<BoardData>(text);
    const auto want_bad = from_text<BoardData>(bad);
    ASSERT_TRUE(want) << want.message();
    ASSERT_FALSE(want_bad);
    EXPECT_THAT(want_bad.message(), HasSubstr("at elements[" + std::to_string(count / 2) + "].zIndex"));
    set_list_parts({threshold, 4, 4});
    const auto got = from_text<BoardData>(text);
    ASSERT_TRUE(got) << got.message();
    EXPECT_TRUE(*got == *want) << count;
    EXPECT_EQ(to_compact(*got), to_compact(*want)) << count;
    const auto got_bad = from_text<BoardData>(bad);
    ASSERT_FALSE(got_bad);
    EXPECT_EQ(got_bad.message(), want_bad.message()) << count;
  }
}

}  // namespace
}  // namespace quenza::model
