// A list of elements builds each element's kind in its slot at once; each
// element must come out exactly as the element read on its own does, and
// the list's first failure must be that element's own failure, at its
// index.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"
#include "model_test_support.h"

namespace quenza::model {
namespace {

using testing::element_texts;

std::string joined(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t k = 0; k < items.size(); ++k) s += (k ? "," : "") + items[k];
  return s + "]";
}

std::string board_text(const std::vector<std::string>& elements) {
  return R"({"board":{"id":"b","name":"B","createdAt":"2026-01-01T00:00:00+00:00",)"
         R"("updatedAt":"2026-01-01T00:00:00+00:00"},"elements":)" +
         joined(elements) + "}";
}

// The error an element read alone gives, as a list reports it for the
// element at `index` of its list called `list` ("" for a bare list):
// "<message> at <list>[index]<the element's own path>".
std::string as_listed(const std::string& alone, std::size_t index, const std::string& list) {
  const std::string at = list + "[" + std::to_string(index) + "]";
  const std::size_t cut = alone.rfind(" at ");
  if (cut == std::string::npos) return alone + " at " + at;
  const std::string path = alone.substr(cut + 4);
  return alone.substr(0, cut) + " at " + at + (path[0] == '[' ? "" : ".") + path;
}

// What each element read alone gives, joined as a list read must give it:
// the records up to the first failure, or that failure.
struct Expected {
  std::vector<Element> records;
  std::string error;  // empty when every element reads
  std::size_t failed = 0;
};
Expected read_alone(const std::vector<std::string>& elements) {
  Expected want;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    auto e = from_text<Element>(elements[k]);
    if (!e) {
      want.error = e.message();
      want.failed = k;
      return want;
    }
    want.records.push_back(std::move(e).value());
  }
  return want;
}

const std::string kHead = R"("x":1,"y":2,"width":3,"height":4,"zIndex":5)";
// Strings with every kind of escape, in ids, titles, texts and keys' values.
const std::string kEscaped =
    R"({"type":"note","id":"n\"1\\","title":"tab\there \u00e9 \ud83d\ude00","content":"line\nline\r\/\b\f",)" +
    kHead + R"(,"color":"#fff"})";
const std::string kEscapedTodo =
    R"({"type":"todo","id":"t\u0041",)" + kHead +
    R"(,"items":[{"id":"i\"","text":"a\\b \u20ac","completed":true,"indent":2.6}],"title":"\u00fcber"})";
const std::string kEscapedLink = R"({"type":"link","id":"l",)" + kHead +
                                 R"(,"linkType":"url","url":"https:\/\/example.com\/?a=\u0026","label":"\"L\""})";

// One element of each failure a reader can meet, before and after its kind
// is known.
const std::vector<std::pair<std::string, std::string>> kBad = {
    {"an unknown tag", R"({"type":"sticker","id":"k",)" + kHead + "}"},
    {"a tag that is not text", R"({"type":7,"id":"k",)" + kHead + "}"},
    {"no tag", R"({"id":"k",)" + kHead + "}"},
    {"the tag twice", R"({"type":"swatch","type":"note","id":"k",)" + kHead + R"(,"color":"#fff"})"},
    {"not a record", R"("just text")"},
    {"an empty positional form", "[]"},
    {"a positional form with an unknown tag", R"(["sticker","e"])"},
    {"a field of the wrong type after the tag",
     R"({"type":"note","id":"z","x":0,"y":0,"width":1,"height":1,"zIndex":"top","title":"t","content":"c"})"},
    {"a positional item of the wrong type", R"(["swatch","e",1,2,30,40,0,"5",null,null,"#fff"])"},
    {"a missing field of the kind", R"({"type":"image","id":"i",)" + kHead + "}"},
    {"a bad nested record", R"({"type":"todo","id":"t",)" + kHead + R"(,"items":[{"id":"i","text":5}]})"},
};

class ModelElementListRead : public ::testing::Test {
 protected:
  void TearDown() override { set_list_parts(saved_); }
  ListParts saved_ = list_parts();
};

// Both lengths of list below the threshold and the app's own setting, and
// the one-by-one road at any length.
const ListParts kSettings[] = {ListParts{}, {SIZE_MAX, 1, 1}};

void expect_as_alone(const std::vector<std::string>& elements, const std::string& what) {
  const Expected want = read_alone(elements);
  for (const ListParts& setting : kSettings) {
    set_list_parts(setting);
    SCOPED_TRACE(what + (setting.threshold == SIZE_MAX ? ", one by one" : ", as the app has it"));
    const auto list = from_text<std::vector<Element>>(joined(elements));
    const auto board = from_text<BoardData>(board_text(elements));
    if (want.error.empty()) {
      ASSERT_TRUE(list) << list.message();
      ASSERT_TRUE(board) << board.message();
      EXPECT_TRUE(*list == want.records);
      EXPECT_TRUE(board->elements == want.records);
      // The records also write the same text as the elements read alone.
      std::string alone_text = "[";
      for (std::size_t k = 0; k < want.records.size(); ++k) alone_text += (k ? "," : "") + to_compact(want.records[k]);
      EXPECT_EQ(to_compact(*list), alone_text + "]");
    } else {
      ASSERT_FALSE(list);
      ASSERT_FALSE(board);
      EXPECT_EQ(list.message(), as_listed(want.error, want.failed, ""));
      EXPECT_EQ(board.message(), as_listed(want.error, want.failed, "elements"));
    }
  }
}

std::vector<std::string> cycle(const std::vector<std::string>& kinds, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(kinds[k % kinds.size()]);
  return out;
}

TEST_F(ModelElementListRead, EveryElementIsReadAsOnItsOwn) {
  const auto canonical = element_texts("board_all_kinds.compact.json");
  const auto other_writers = element_texts("board_all_kinds.input.json");
  ASSERT_EQ(canonical.size(), 9u);
  ASSERT_EQ(other_writers.size(), 9u);
  const std::vector<std::string> positional = {
      R"(["swatch","e",1,2,30,40,0,5,null,null,"#fff"])",
      R"(["swatch","e",1,2,30,40,45,5,true,1,"#fff",true,null,"T",3,true])"};
  const std::vector<std::string> escaped = {kEscaped, kEscapedTodo, kEscapedLink};

  struct Case {
    std::string name;
    std::vector<std::string> elements;
  } cases[] = {
      {"every kind, canonical", canonical},
      {"every kind, as an older or other writer wrote them", other_writers},
      {"positional forms among keyed ones", {canonical[3], positional[0], canonical[1], positional[1]}},
      {"escaped strings", escaped},
      {"one element", {canonical[0]}},
      {"no elements", {}},
  };
  for (const auto& c : cases) expect_as_alone(c.elements, c.name);
}

// Each failure first, in the middle and last of a list of every kind, and
// before a second, later failure: the first one is the list's.
TEST_F(ModelElementListRead, TheFirstFailingElementsOwnErrorAtItsIndex) {
  const auto kinds = cycle(element_texts("board_all_kinds.input.json"), 20);
  for (const auto& [name, bad] : kBad) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{9}, kinds.size() - 1}) {
      auto elements = kinds;
      elements[at] = bad;
      if (at + 1 < elements.size()) elements.back() = kBad.front().second;
      expect_as_alone(elements, name + " at " + std::to_string(at));
    }
  }
}

// A list long enough to be read in parts: the parts' road gives what the
// elements alone give too, at the app's own setting as at fixed counts.
TEST_F(ModelElementListRead, ALongListInPartsIsReadAsOnItsOwn) {
  const auto kinds = element_texts("board_all_kinds.compact.json");
  std::vector<std::string> escaped = {kEscaped, kEscapedTodo, kEscapedLink};
  escaped.insert(escaped.end(), kinds.begin(), kinds.end());
  auto elements = cycle(escaped, 1200);
  const ListParts settings[] = {ListParts{}, ListParts{1000, 4, 4}, ListParts{1000, 2, 2}};
  for (const ListParts& parts : settings) {
    SCOPED_TRACE("read in " + std::to_string(parts.read_parts) + " parts (0: as the app has it)");
    set_list_parts(parts);
    const Expected want = read_alone(elements);
    const auto got = from_text<std::vector<Element>>(joined(elements));
    ASSERT_TRUE(got) << got.message();
    EXPECT_TRUE(*got == want.records);
  }
  elements[1100] = kBad[7].second;
  elements[700] = kBad[2].second;
  const Expected want = read_alone(elements);
  for (const ListParts& parts : settings) {
    SCOPED_TRACE("a bad element, read in " + std::to_string(parts.read_parts) + " parts (0: as the app has it)");
    set_list_parts(parts);
    const auto got = from_text<std::vector<Element>>(joined(elements));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), as_listed(want.error, 700, ""));
  }
}

}  // namespace
}  // namespace quenza::model
