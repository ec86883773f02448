// ASCII case and hex digits: protocol words change case byte by byte, and
// nothing outside ASCII is touched.
#include <gtest/gtest.h>

#include "core/ascii.h"

namespace quenza {
namespace {

TEST(Ascii, CaseChangesOnlyAsciiLetters) {
  struct Case {
    std::string_view text, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"File://LocalHost/A_b-9", "file://localhost/a_b-9", "FILE://LOCALHOST/A_B-9"},
      {"X-Quenza-Invoke-Key", "x-quenza-invoke-key", "X-QUENZA-INVOKE-KEY"},
      // É and é stay as they are: their bytes are not ASCII letters.
      {"\xc3\x89t\xc3\xa9.PNG", "\xc3\x89t\xc3\xa9.png", "\xc3\x89T\xc3\xa9.PNG"},
      {"@[`{", "@[`{", "@[`{"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
  }
}

TEST(Ascii, HexDigitsOfEitherCase) {
  const std::string_view digits = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_digit_value(digits[v]), v);
    EXPECT_EQ(hex_digit_value(ascii_upper(digits.substr(v, 1))[0]), v);
  }
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

}  // namespace
}  // namespace quenza
