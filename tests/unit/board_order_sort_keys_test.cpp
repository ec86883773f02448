// Sort keys against the shared vector file that the front end's tests read
// too, so both sides make the same keys.
#include <fstream>
#include <sstream>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "board_order/sort_keys.h"

namespace json = boost::json;
using namespace quenza::board_order;

namespace {

// A file that cannot be opened leaves the text empty, and parsing that throws. The tests then fail
// instead of passing with no cases run.
json::value load_vectors() {
  std::ifstream in(std::string(QUENZA_TEST_DATA_DIR) + "/sort_keys.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str());
}

// JSON null means no bound, while an empty string stays a real value, so the vectors can tell the
// two apart.
std::optional<std::string> opt(const json::value& v) {
  if (v.is_null()) return std::nullopt;
  return std::string(v.as_string());
}

OptKey view(const std::optional<std::string>& s) {
  return s ? OptKey(*s) : std::nullopt;
}

}  // namespace

TEST(SortKeyVectors, Between) {
  const auto v = load_vectors();
  for (const auto& c : v.at("between").as_array()) {
    auto lo = opt(c.at("lower")), hi = opt(c.at("upper"));
    auto r = sort_key_between(view(lo), view(hi));
    // On failure the trace prints the whole vector case, which has no name of its own.
    SCOPED_TRACE(json::serialize(c));
    // A case holds either a result or an error with its message; the presence of "result" decides
    // which branch checks it.
    if (c.as_object().contains("result")) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(r.value(), c.at("result").as_string());
      // Equality alone would accept a mistake in the vector file. The key must also be valid and
      // lie strictly between its bounds, since a key equal to a bound would leave two boards tied.
      EXPECT_TRUE(is_valid_sort_key(r.value()));
      if (lo) { EXPECT_LT(*lo, r.value()); }
      if (hi) { EXPECT_LT(r.value(), *hi); }
    } else {
      ASSERT_FALSE(r.ok()) << r.value();
      EXPECT_EQ(code_name(r.error().code), c.at("error").as_string());
      EXPECT_EQ(r.error().message, c.at("message").as_string());
    }
  }
}

TEST(SortKeyVectors, GenerateN) {
  const auto v = load_vectors();
  for (const auto& c : v.at("generateN").as_array()) {
    auto lo = opt(c.at("lower")), hi = opt(c.at("upper"));
    // The count is read as a signed number, so a vector can also hold a negative one.
    auto r = generate_n_sort_keys(view(lo), view(hi), c.at("n").to_number<std::int64_t>());
    SCOPED_TRACE(json::serialize(c));
    if (c.as_object().contains("result")) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      std::vector<std::string> want;
      for (const auto& k : c.at("result").as_array()) want.emplace_back(k.as_string());
      EXPECT_EQ(r.value(), want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(code_name(r.error().code), c.at("error").as_string());
      EXPECT_EQ(r.error().message, c.at("message").as_string());
      // The full display text is compared just for the cases that carry one; code and message are
      // compared for each failing case.
      if (c.as_object().contains("display")) {
        EXPECT_EQ(r.error().display(), c.at("display").as_string());
      }
    }
  }
}

TEST(SortKeyVectors, InitialValidityAndTruncation) {
  auto v = load_vectors();
  for (const auto& c : v.at("initial").as_array()) {
    // Here the count is unsigned and there are no bounds, so each case must succeed.
    auto r = initial_sort_keys(c.at("n").to_number<std::uint64_t>());
    ASSERT_TRUE(r.ok());
    std::vector<std::string> want;
    for (const auto& k : c.at("result").as_array()) want.emplace_back(k.as_string());
    EXPECT_EQ(r.value(), want);
  }
  for (const auto& k : v.at("valid").as_array())
    EXPECT_TRUE(is_valid_sort_key(k.as_string())) << k;
  for (const auto& k : v.at("invalid").as_array())
    EXPECT_FALSE(is_valid_sort_key(k.as_string())) << k;
  for (const auto& c : v.at("truncateForLog").as_array())
    EXPECT_EQ(truncate_for_log(c.at("text").as_string()), c.at("result").as_string());
}

TEST(SortKeys, IntegerPartStepsAcrossHeads) {
  struct Case { const char* in; std::optional<std::string> up, down; };
  // These are the two ends of the integer range: the lowest head with all its digits 0 and the
  // highest head with all its digits z. Stepping past either gives no value.
  const std::string smallest = "A" + std::string(26, '0');
  const std::string greatest = "z" + std::string(26, 'z');
  // The head letter sets how many digits follow: one for a and Z, two for b and Y. When the digits
  // run over, the head moves on and the digits start afresh, so az steps up to b00 and b00 steps
  // back to az. Below a0 comes Zz, which still sorts before it as text.
  for (auto [in, up, down] : std::vector<Case>{
           {"a0", "a1", "Zz"}, {"az", "b00", "ay"}, {"Zz", "a0", "Zy"}, {"Yzz", "Z0", "Yzy"},
           {"b00", "b01", "az"}, {"Z0", "Z1", "Yzz"}}) {
    EXPECT_EQ(increment_integer_part(in), up) << in;
    EXPECT_EQ(decrement_integer_part(in), down) << in;
  }
  EXPECT_EQ(increment_integer_part(greatest), std::nullopt);
  EXPECT_EQ(decrement_integer_part(smallest), std::nullopt);
}

TEST(SortKeys, ManyKeysBetweenTwoStayOrderedAndShort) {
  // No integer part lies between a0 and a1, so all 1000 keys must differ in their fractions.
  auto r = generate_n_sort_keys(std::string_view("a0"), std::string_view("a1"), 1000);
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 0; i < r.value().size(); ++i) {
    EXPECT_TRUE(is_valid_sort_key(r.value()[i]));
    if (i) { EXPECT_LT(r.value()[i - 1], r.value()[i]); }
    // Splitting the same end of the gap again and again would make the keys grow steadily, far
    // beyond this limit by the thousandth.
    EXPECT_LE(r.value()[i].size(), 16u);
  }
}
