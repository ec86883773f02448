// Unreadable board files set aside without replacing anything, and cloud
// sort keys checked before they are adopted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cloud/sync/pull/remote_sort_key.h"
#include "cloud/sync/pull/set_aside.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

// Checks two guards of a pull on its input: moving an unreadable board file aside, and testing a
// cloud row's sort key before it is used. The set-aside tests write real files into a private
// directory, call the function with that directory and a board id, and read the files back to
// prove that no text was lost or replaced. The sort key test needs no files; it passes rows
// through the check and looks at the value or the error.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SetAsideTest : public ::testing::Test {
 protected:
  fs::path boards;
  void SetUp() override {
    boards = fs::temp_directory_path() /
             ("quenza-set-aside-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(boards);
    fs::create_directories(boards);
  }
  void TearDown() override { fs::remove_all(boards); }
  // Writes the file under the name that set_aside_board_file derives from the id, replacing a file
  // already there. The temporary stream closes at the end of its statement, so the text is on disk
  // before the path is returned.
  fs::path board_file(const std::string& id, const std::string& text) {
    fs::path p = boards / ("board-" + id + ".json");
    std::ofstream(p) << text;
    return p;
  }
};

TEST_F(SetAsideTest, MovesTheFileUnderANameOfItsOwn) {
  fs::path file = board_file("b1", "{not json");
  auto first = set_aside_board_file(boards, "b1");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_FALSE(fs::exists(file));
  // The returned path is resolved, so the directory must be too: where the temp directory is
  // reached through a symbolic link, the plain paths would differ.
  EXPECT_EQ(first->parent_path(), fs::canonical(boards));
  const std::string name = first->filename().string();
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  ASSERT_EQ(name.rfind("board-b1.json.corrupt-", 0), 0u) << name;
  const std::string stamp = name.substr(std::string("board-b1.json.corrupt-").size());
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  EXPECT_EQ(read_all(*first), "{not json");

  // A later call has its own stamp; the earlier file stays.
  board_file("b1", "second");
  auto second = set_aside_board_file(boards, "b1");
  ASSERT_TRUE(second.ok()) << second.message();
  // Both calls may come in quick succession, so the stamps must differ even then; an equal name
  // would replace the first file.
  EXPECT_NE(*second, *first);
  EXPECT_EQ(read_all(*first), "{not json");
  EXPECT_EQ(read_all(*second), "second");
}

TEST_F(SetAsideTest, NothingMissingIsAnErrorAndNothingChanges) {
  auto r = set_aside_board_file(boards, "absent");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to set aside board file absent: ", 0), 0u) << r.message();
  EXPECT_TRUE(fs::is_empty(boards));
  EXPECT_FALSE(set_aside_board_file(boards, "../escape").ok());
}

}  // namespace

TEST(RemoteSortKey, Grammar) {
  struct Case {
    std::optional<std::string> key;
    bool valid;
  };
  // The first letter sets how long the integer part is: "a" needs one digit after it, "c" three,
  // so "c00z" passes and "c0z" is too short. What follows is a fraction, which may not end in 0:
  // "a0V" passes, "a00" does not. "A" needs 26 digits, and all zeros is refused as the lowest key,
  // while 25 zeros and a 1 pass. The "b" key is well formed but 129 characters long.
  const Case cases[] = {
      {"a0", true},          {"a", false},         {"a00", false},
      {"a0V", true},         {"Zz", true},         {"A" + std::string(26, '0'), false},
      {"A" + std::string(25, '0') + "1", true},    {"a-", false},
      {"b" + std::string(128, '1'), false},        {"", false},
      {"1a", false},         {"c00z", true}, {"c0z", false},
  };
  for (const auto& c : cases) {
    model::CloudBoard row;
    row.id = "board-7";
    row.sortKey = c.key;
    auto r = check_remote_sort_key(row);
    EXPECT_EQ(r.ok(), c.valid) << *c.key;
    if (r.ok()) {
      EXPECT_EQ(r.value(), c.key);
    } else {
      EXPECT_EQ(r.error().code, board_order::SortKeyCode::remote_key_invalid);
      EXPECT_EQ(r.error().message.rfind("invalid sort key for remote board board-7: ", 0), 0u);
    }
  }
  // A row without a key is no error: the check succeeds with an empty value, which callers must
  // tell apart from a refused key.
  model::CloudBoard none;
  EXPECT_FALSE(check_remote_sort_key(none).value());

  model::CloudBoard long_key;
  long_key.id = "x";
  long_key.sortKey = std::string(200, '-');
  auto r = check_remote_sort_key(long_key);
  ASSERT_FALSE(r.ok());
  // The message stays short for a 200-character key, so it cannot quote the key in full; it gives
  // the length instead.
  EXPECT_LT(r.error().message.size(), 140u);
  EXPECT_NE(r.error().message.find("200"), std::string::npos);
}

}  // namespace quenza::cloud::sync
