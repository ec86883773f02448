// Identifier, name and path checks, one table per check: the first failing
// rule decides the message.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "security/patterns.h"
#include "security/security.h"

namespace fs = std::filesystem;
using namespace quenza::security;

namespace {

// One row of a check's table. The input is a std::string so that it can hold null bytes; such rows
// pass an explicit length, because building from a plain literal would stop at the first null and
// test a shorter text.
struct Case {
  std::string input;
  std::string error;  // empty: passes
};

// Takes a callable whose result has ok() and message(). The rows report without stopping, so one
// wrong row does not hide the ones after it.
template <class F>
void run_table(const std::vector<Case>& cases, F check) {
  for (const auto& c : cases) {
    auto r = check(c.input);
    // message() is compared only once the result is known to be a refusal; a refused row must
    // match its text exactly, not just fail.
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << "'" << c.input << "' -> " << (r.ok() ? "" : r.message());
    else if (r.ok())
      ADD_FAILURE() << "'" << c.input << "' passed, expected: " << c.error;
    else
      EXPECT_EQ(r.message(), c.error) << "input '" << c.input << "'";
  }
}

// Gives n characters but 2n bytes of UTF-8, which tells a limit on bytes from a limit on
// characters: twobyte(60) is 60 characters and 120 bytes, over a limit of 100 only when bytes are
// counted.
std::string twobyte(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xc3\xa9";
  return s;
}

}  // namespace

// The twobyte(60) row also fixes the order of rules: its characters are not allowed in an ID
// either, yet the length message wins. "__--" uses only allowed characters and falls to the last
// rule.
TEST(SecurityChecks, ValidateBoardId) {
  run_table(
      {
          {"", "board ID cannot be empty"},
          {std::string(101, 'a'), "board ID exceeds maximum length of 100 characters"},
          {twobyte(60), "board ID exceeds maximum length of 100 characters"},
          {std::string("ab\0cd", 5), "Invalid board ID: null bytes not allowed"},
          {"a b", "Invalid board ID format"},
          {"abc\n", "Invalid board ID format"},
          {"../x", "Invalid board ID format"},
          {"__--", "board ID must contain at least one alphanumeric character"},
          {"Ab1_x-9", ""},
          {std::string(100, 'z'), ""},
      },
      [](const std::string& s) { return validate_id(s, "board"); });
  // The label goes into the message as given, underscore included.
  EXPECT_EQ(validate_id("", "parent_board").message(), "parent_board ID cannot be empty");
}

// User IDs follow much the same rules as board IDs but have wording of their own, so the two sets
// of messages cannot be swapped.
TEST(SecurityChecks, ValidateUserId) {
  run_table(
      {
          {"", "User ID cannot be empty"},
          {std::string(101, 'u'), "User ID exceeds maximum length of 100 characters"},
          {std::string("u\0", 2), "User ID cannot contain null bytes"},
          {"../x", "User ID contains invalid characters"},
          {"_-_", "User ID must contain at least one alphanumeric character"},
          {"abc-123", ""},
      },
      [](const std::string& s) { return validate_user_id(s); });
}

// Dots are allowed characters, so ".." gets past the format rule and is stopped by the need for a
// letter or digit.
TEST(SecurityChecks, ValidateFilename) {
  run_table(
      {
          {"", "Filename cannot be empty"},
          {std::string(256, 'f'), "Filename exceeds maximum length of 255 characters"},
          {std::string(255, 'f'), ""},
          {std::string("a\0b", 3), "Invalid filename: null bytes not allowed"},
          {"a/b.png",
           "Invalid filename format: only alphanumeric characters, dots, hyphens, and "
           "underscores are allowed"},
          {"..", "Filename must contain at least one alphanumeric character"},
          {"img.v2.webp", ""},
      },
      [](const std::string& s) { return validate_filename(s); });
}

// "a..png" holds no separator but shares that message, since two dots in a row fall under the same
// rule. "_.png" fails although "png" has letters: the extension does not count towards the
// alphanumeric rule.
TEST(SecurityChecks, ValidateImagePath) {
  run_table(
      {
          {"", "Image path cannot be empty"},
          {"a..png", "Invalid image path: path separators not allowed"},
          {"x/y.png", "Invalid image path: path separators not allowed"},
          {"x\\y.png", "Invalid image path: path separators not allowed"},
          {std::string("a\0.png", 6), "Invalid image path: null bytes not allowed"},
          {"a.PNG", "Invalid image path format"},
          {"a.tiff", "Invalid image path format"},
          {"_.png", "Image path must contain at least one alphanumeric character"},
          {"a-1.webp", ""},
      },
      [](const std::string& s) { return validate_image_path(s); });
}

// This check looks at the shape only. The space in place of "T" and the trailing newline are both
// refused as format errors.
TEST(SecurityChecks, ValidateTimestamp) {
  run_table(
      {
          {"", "Timestamp cannot be empty"},
          {std::string(41, '1'), "Timestamp exceeds maximum allowed length"},
          {std::string("2024\0", 5), "Invalid timestamp: null bytes not allowed"},
          {"2024-01-02 03:04:05Z", "Invalid timestamp format: expected ISO 8601 / RFC 3339"},
          {"2024-01-02T03:04:05Z\n", "Invalid timestamp format: expected ISO 8601 / RFC 3339"},
          {"2024-01-02T03:04:05Z", ""},
          {"2024-01-02T03:04:05.123+02:00", ""},
          // Any Unicode decimal digit counts as a digit of the pattern.
          {"\u0662\u0660\u0662\u0664-01-02T03:04:05Z", ""},
      },
      [](const std::string& s) { return validate_timestamp(s); });
}

// Adds calendar and clock ranges to the shape check: 29 February passes in 2024 and fails in 2026,
// second 60 passes as a leap second and 61 does not, and the offset has limits on its hours and
// minutes too. The non-ASCII digits that validate_timestamp accepts are refused here.
TEST(SecurityChecks, ValidateDateTimeWantsARealMoment) {
  const std::string unreal = "Invalid timestamp: not a real date and time";
  // The last row is 10 << 20, or 10485760, bytes long and must get the length message, so the
  // length rule comes before the format rule.
  run_table(
      {
          {"2026-01-01T00:00:00+00:00", ""},
          {"2026-12-27T02:50:59.123Z", ""},
          {"2024-02-29T23:59:59.123456789-11:30", ""},
          {"2016-12-31T23:59:60Z", ""},
          {"2026-02-29T00:00:00Z", unreal},
          {"2026-04-31T00:00:00Z", unreal},
          {"2026-13-01T00:00:00Z", unreal},
          {"2026-00-10T00:00:00Z", unreal},
          {"2026-01-00T00:00:00Z", unreal},
          {"2026-01-01T24:00:00Z", unreal},
          {"2026-01-01T00:60:00Z", unreal},
          {"2026-01-01T00:00:61Z", unreal},
          {"2026-01-01T00:00:00+24:00", unreal},
          {"2026-01-01T00:00:00+01:60", unreal},
          {"\u0662\u0660\u0662\u0664-01-02T03:04:05Z", unreal},
          {"c", "Invalid timestamp format: expected ISO 8601 / RFC 3339"},
          {std::string(10 << 20, '2'), "Timestamp exceeds maximum allowed length"},
      },
      [](const std::string& s) { return validate_date_time(s); });
}

// Here the null byte rule comes before the length rule: 600 letters plus a null is 601 bytes, over
// the limit, yet the null message wins. A name of blanks alone, U+3000 among them, counts as
// empty, while blanks around real text pass.
TEST(SecurityChecks, ValidateBoardName) {
  run_table(
      {
          {"", "Board name must be at least 1 character(s)"},
          {" \t\xe3\x80\x80 ", "Board name must be at least 1 character(s)"},
          {std::string(500, 'n'), ""},
          {std::string(501, 'n'), "Board name exceeds maximum length of 500 characters"},
          {twobyte(251), "Board name exceeds maximum length of 500 characters"},
          {"a<b", "Board name cannot contain < or > characters"},
          {std::string(600, 'n') + std::string("\0", 1), "Board name cannot contain null bytes"},
          {"  padded  ", ""},
      },
      [](const std::string& s) { return validate_board_name(s); });
}

TEST(SecurityChecks, ImageSourceClassifier) {
  const std::optional<fs::path> none;
  const std::optional<fs::path> root = fs::path("/data/images");
  // rejected is the expected return value itself, so true means the source is refused.
  struct SrcCase {
    std::string src;
    bool with_root;
    bool rejected;
  };
  // "//data/images/a.png" passes with the root because it names a file below /data/images, while
  // the same form with ".." climbs out and is refused. The single letter in "C:" is taken as a
  // drive, not a scheme.
  for (const auto& c : std::vector<SrcCase>{
           {"  HTTPS://example.com/a.png", false, false},
           {"data:image/png;base64,AAAA", false, false},
           {"blob:abc", false, false},
           {"http://example.com/a.png", false, true},
           {"file:///etc/passwd", false, true},
           {"javascript:alert(1)", false, true},
           {"//server/share/a.png", false, true},
           {"\\\\server\\a.png", true, true},
           {"//data/images/a.png", true, false},
           {"//data/images/../a.png", true, true},
           {"img/../../x.png", false, true},
           {std::string("a\0.png", 6), false, true},
           {"C:\\pictures\\a.png", false, false},
           {"a.png", false, false},
           {"/abs/path/a.png", false, false},
       }) {
    EXPECT_EQ(is_rejected_image_src(c.src, c.with_root ? root : none), c.rejected) << c.src;
  }
}

// The identifier and scheme checks are loops written for speed; they say
// exactly what the regexes of their patterns say, on every edge of them.
TEST(SecurityChecks, HandWrittenChecksAgreeWithTheirPatterns) {
  // An input added here must have no fault besides its scheme. One with ".." would be refused by
  // another rule while the scheme pattern finds nothing, and the comparison below would fail.
  const std::vector<std::string> inputs = {
      "", "a", "-", "_", "Ab1_x-9", "a b", "a\n", "abc\n", "\nabc", "a.b", "a/b", "\xc3\xa9",
      std::string("a\0b", 3), "a:", "ab:", "a1:", "1a:", "+a:", "a+.-:x", "a+.-", "https://x", "C:\\x",
      "C:", "ab", ":ab", "a:b:", "ab\n:", "aé:", "javascript:alert(1)", "a-b:c", "a_b:c",
  };
  for (const auto& s : inputs) {
    // The explicit size carries null bytes through to the regex, so both sides judge the same
    // text.
    const re2::StringPiece text(s.data(), s.size());
    EXPECT_EQ(matches_identifier_pattern(s), re2::RE2::FullMatch(text, patterns::identifier())) << "'" << s << "'";
    // Of sources with no other fault (a null byte) and no allowed scheme
    // (https), exactly those that start with a scheme are refused.
    if (s.rfind("https:", 0) == 0 || s.find('\0') != std::string::npos) continue;
    // No image root is passed, so no path gets the exemption that a root allows.
    EXPECT_EQ(is_rejected_image_src(s, std::nullopt), re2::RE2::PartialMatch(text, patterns::uri_scheme()))
        << "'" << s << "'";
  }
}

// A storage path needs a forward slash after its first character and may hold neither a backslash
// nor a scheme; a bare file name is not one.
TEST(SecurityChecks, CloudStoragePathClassifier) {
  EXPECT_TRUE(is_cloud_storage_path("u1/b1/img.webp"));
  EXPECT_FALSE(is_cloud_storage_path("img.webp"));
  EXPECT_FALSE(is_cloud_storage_path("/u1/b1/img.webp"));
  EXPECT_FALSE(is_cloud_storage_path("u1\\b1/img.webp"));
  EXPECT_FALSE(is_cloud_storage_path("https://x/y"));
  EXPECT_FALSE(is_cloud_storage_path(""));
  // Either kind of slash counts, in a mix too, but it takes two of them.
  EXPECT_TRUE(has_unc_prefix("\\/x"));
  EXPECT_FALSE(has_unc_prefix("/"));
}

// Works on real directories, because the check has to follow symlinks and tell missing directories
// from existing ones.
class PathWithin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    base = fs::temp_directory_path() / ("quenza-paths-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(base);
    fs::create_directories(base / "boards");
    // Its name begins with "boards", so a plain comparison of path prefixes would take it for the
    // allowed directory.
    fs::create_directories(base / "boards2");
    std::ofstream(base / "outside.json") << "{}";
  }
  // remove_all deletes a symlink itself and does not follow it.
  void TearDown() override { fs::remove_all(base); }
  fs::path base;
};

TEST_F(PathWithin, AcceptsNewFileInsideAndRefusesEscapes) {
  auto r = ensure_path_within(base / "boards", base / "boards" / "board-a.json");
  ASSERT_TRUE(r.ok()) << r.message();
  // The expected path is built from the canonical directory, since the temp directory may itself
  // lie behind a symlink. The file does not exist yet, so canonical() on the full path would
  // throw.
  EXPECT_EQ(r.value(), fs::canonical(base / "boards") / "board-a.json");

  // The link's own name lies inside boards, but its target is one level up, so only resolving it
  // shows the escape.
  fs::create_symlink(base / "outside.json", base / "boards" / "board-link.json");
  EXPECT_EQ(ensure_path_within(base / "boards", base / "boards" / "board-link.json").message(),
            "Path traversal detected: path escapes allowed directory");
  EXPECT_EQ(ensure_path_within(base / "boards", base / "boards2" / "x.json").message(),
            "Path traversal detected: path escapes allowed directory");
  EXPECT_EQ(ensure_path_within(base / "boards", base / "boards" / "..").message(),
            "Path traversal detected: path escapes allowed directory");
  // A missing parent directory gives a message of its own, even though this path is outside boards
  // as well.
  EXPECT_EQ(ensure_path_within(base / "boards", base / "nope" / "x.json").message(),
            "Invalid path");
  // When the allowed directory itself is missing, the message speaks of the configuration and not
  // of the requested path.
  EXPECT_EQ(ensure_path_within(base / "missing", base / "boards" / "x.json").message(),
            "Invalid path configuration");
}
