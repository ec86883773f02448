// Atomic write and capped read: whole files or nothing, and no file larger
// than the cap is ever loaded.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "files/atomic_write.h"
#include "files/capped_read.h"

namespace fs = std::filesystem;
using namespace quenza::files;

namespace {

// Gives each test an empty folder of its own, in which the tests write, stage or read files and
// then compare both the target's bytes and the folder's full listing. The listing is what reveals
// a temporary file left behind, since a correct target alone would not. The folder name joins the
// process id and the test name, so test processes running side by side do not share files.
class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quenza-safe-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, which would otherwise
    // show up in names().
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A file that cannot be opened reads as an empty string, so a missing file and an empty one look
  // alike here.
  std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Directory iteration has no set order, so the names are sorted before they are compared.
  // Subfolders are listed but not entered.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

}  // namespace

TEST_F(SafeFile, WriteReplacesWholeFileAndLeavesNoTemporary) {
  auto target = dir / "boards.json";
  ASSERT_TRUE(atomic_write(target, "old").ok());
  auto r = atomic_write(target, "new content");
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r.value().has_value());
  // "new content" is 11 bytes long.
  EXPECT_EQ(r.value()->size, 11u);
  // The returned stamp equals one read from the target afterwards, so it describes the file under
  // its final name.
  EXPECT_EQ(r.value(), file_stamp(target));
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"boards.json"});
}

TEST_F(SafeFile, TemporaryNamesReplaceTheExtension) {
  const auto pid = std::to_string(::getpid());
  // The extension gives way to .tmp, the process id and the given number: boards.json with 7
  // becomes boards.tmp.<pid>.7.
  EXPECT_EQ(temp_path_for(dir / "boards.json", 7).filename(), "boards.tmp." + pid + ".7");
  EXPECT_EQ(temp_path_for(dir / "data", 7).filename(), "data.tmp." + pid + ".7");
  // A leading dot does not start an extension in std::filesystem, so the whole name is kept and
  // the suffix is added after it.
  EXPECT_EQ(temp_path_for(dir / ".hidden", 1).filename(), ".hidden.tmp." + pid + ".1");
}

TEST_F(SafeFile, FailuresLeaveTargetAndFolderAsTheyWere) {
  auto r = atomic_write(dir / "missing" / "x.json", "x");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 is a prefix test; what follows the system's error text is left open.
  EXPECT_EQ(r.message().rfind("Failed to create temp file: No such file or directory", 0), 0u)
      << r.message();
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A non-empty folder where the file should be: the rename is refused.
  fs::create_directories(dir / "taken.json" / "inner");
  // Here the failure comes after the temporary file was made, so the write has to remove it again;
  // the listing below shows only the folder.
  r = atomic_write(dir / "taken.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to rename temp file: ", 0), 0u) << r.message();
  EXPECT_EQ(names(), std::vector<std::string>{"taken.json"});
}

// A write staged beside its target lands only when committed: until then
// the target is as it was and only the temporary file is new; a staged
// write dropped, or one whose rename fails, leaves the folder as it was.
TEST_F(SafeFile, StagedWriteLandsOnlyWhenCommitted) {
  auto target = dir / "boards.json";
  ASSERT_TRUE(atomic_write(target, "old").ok());
  {
    // The inner scope matters: leaving it destroys the staged write uncommitted, and that is what
    // removes its temporary file.
    auto staged = StagedWrite::stage(target, "given up");
    ASSERT_TRUE(staged.ok()) << staged.message();
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(names().size(), 2u) << "the flushed temporary file beside the target";
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"boards.json"});

  auto staged = StagedWrite::stage(target, "new content");
  ASSERT_TRUE(staged.ok()) << staged.message();
  // commit() is called on an rvalue and uses up the staged write; only its result is looked at
  // afterwards.
  auto committed = std::move(staged.value()).commit();
  ASSERT_TRUE(committed.ok()) << committed.message();
  EXPECT_EQ(slurp(target), "new content");
  ASSERT_TRUE(committed.value().has_value());
  EXPECT_EQ(committed.value(), file_stamp(target)) << "the stamp atomic_write would give";
  EXPECT_EQ(names(), std::vector<std::string>{"boards.json"});

  // A staged write moved over another gives up the one it replaces.
  auto first = StagedWrite::stage(target, "first");
  auto second = StagedWrite::stage(target, "second");
  ASSERT_TRUE(first.ok() && second.ok());
  // Before this line the folder holds the target and two temporary files. The assignment deletes
  // the one with "first" and takes over the one with "second", leaving two names.
  first.value() = std::move(second.value());
  EXPECT_EQ(names().size(), 2u) << "one temporary file left beside the target";
  ASSERT_TRUE(std::move(first.value()).commit().ok());
  EXPECT_EQ(slurp(target), "second");
  // The moved-from second is still alive at this point and owns no file any more.
  EXPECT_EQ(names(), std::vector<std::string>{"boards.json"});

  // The rename refused (a non-empty folder where the file should be).
  fs::create_directories(dir / "taken.json" / "inner");
  // Staging succeeds because it only writes beside the target; the folder in the way is not met
  // until the rename.
  auto blocked = StagedWrite::stage(dir / "taken.json", "x");
  ASSERT_TRUE(blocked.ok()) << blocked.message();
  auto refused = std::move(blocked.value()).commit();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message().rfind("Failed to rename temp file: ", 0), 0u) << refused.message();
  // blocked is still in scope, so the refused commit itself removed the temporary file, not the
  // destructor.
  EXPECT_EQ(names(), (std::vector<std::string>{"boards.json", "taken.json"}));

  // The temporary file goes in the target's own folder, so a missing folder already fails at
  // staging and not at commit.
  auto nowhere = StagedWrite::stage(dir / "missing" / "x.json", "x");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.message().rfind("Failed to create temp file: No such file or directory", 0), 0u)
      << nowhere.message();
}

TEST_F(SafeFile, ConcurrentWritersOfOneTargetLeaveOneWholeContent) {
  auto target = dir / "board-x.json";
  // Different letters and different lengths, so a mix of the two writes or a cut one equals
  // neither string.
  const std::string a(200000, 'a'), b(300000, 'b');
  for (int round = 0; round < 20; ++round) {
    std::thread t1([&] { EXPECT_TRUE(atomic_write(target, a).ok()); });
    std::thread t2([&] { EXPECT_TRUE(atomic_write(target, b).ok()); });
    t1.join();
    t2.join();
    // Which writer lands last is not fixed, so either content is right as long as it is whole.
    auto got = slurp(target);
    EXPECT_TRUE(got == a || got == b);
  }
  // Both threads share one process id, so it is the number in the temporary name that has to keep
  // their files apart.
  EXPECT_EQ(names(), std::vector<std::string>{"board-x.json"});
}

TEST_F(SafeFile, CappedReadClassifiesFailures) {
  // The second argument is the label used in the error message; the path does not appear in it.
  auto r = read_file_capped(dir / "nope.json", "board file");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, CappedReadError::Kind::NotFound);
  EXPECT_EQ(r.error.message, "Failed to read board file: No such file or directory (os error 2)");

  {
    std::ofstream(dir / "big.json");
    // One byte over the cap is enough to be refused. Rounded to one decimal that size still prints
    // as 128.0 MB, hence the odd-looking message below.
    fs::resize_file(dir / "big.json", kReadCapBytes + 1);  // sparse: no real bytes
  }
  r = read_file_capped(dir / "big.json", "board file");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, CappedReadError::Kind::TooLarge);
  EXPECT_EQ(r.error.message,
            "board file is 128.0 MB, above the 128 MB this app will load. The most likely cause "
            "is corruption.");
  // Exactly the cap is allowed. The file reads as zero bytes, which are valid UTF-8, so the text
  // check passes too.
  fs::resize_file(dir / "big.json", kReadCapBytes);
  EXPECT_TRUE(read_file_capped(dir / "big.json", "board file").ok());

  // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows it. The error shares the
  // kind Io with other read failures, and invalid_data tells it apart.
  std::ofstream(dir / "latin1.json", std::ios::binary) << "{\"n\":\"\xe9\"}";
  r = read_file_capped(dir / "latin1.json", "board file");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, CappedReadError::Kind::Io);
  EXPECT_TRUE(r.error.invalid_data);
  EXPECT_EQ(r.error.message, "Failed to read board file: stream did not contain valid UTF-8");

  fs::create_directories(dir / "folder.json");
  r = read_file_capped(dir / "folder.json", "board file");
  ASSERT_FALSE(r.ok());
  // A folder exists, so it counts as a read failure and not as NotFound.
  EXPECT_EQ(r.error.kind, CappedReadError::Kind::Io);
}

TEST_F(SafeFile, ReadJsonFileNamesTheFile) {
  EXPECT_EQ(read_json_file(dir / "boards.json").message(),
            "Failed to read boards.json: No such file or directory (os error 2)");
  // A complete JSON value followed by one more character is a parse error, while the white space
  // around the value further down is accepted. Each temporary stream closes at the end of its
  // statement, so the text is on disk before the read.
  std::ofstream(dir / "boards.json") << "{\"a\":1}x";
  auto r = read_json_file(dir / "boards.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to parse boards.json: ", 0), 0u) << r.message();
  std::ofstream(dir / "boards.json") << " {\"a\":[1,2]}\n";
  EXPECT_TRUE(read_json_file(dir / "boards.json").ok());
}

TEST(Utf8, ValidatorAgreesOnEdgeForms) {
  EXPECT_TRUE(is_valid_utf8("plain ascii text that is long enough for the fast path"));
  // One character each of two, three and four bytes.
  EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  // C0 AF would spell the slash, a one-byte character, in two bytes.
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  // ED A0 80 would decode to U+D800, which UTF-8 does not allow.
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  // E2 announces three bytes and the text ends after two. The eight ASCII bytes in front put the
  // fault at the very end of the input.
  EXPECT_FALSE(is_valid_utf8("abcdefgh\xe2\x82"));  // cut short
}
