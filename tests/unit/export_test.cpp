/*
 * Follows an export from the save dialog to the disk. A path chosen in the dialog is validated and
 * put into an ExportAuthorizations set, and a save takes it out again before writing, so one
 * choice pays for one write. FakeDialog and pick() play the user, while the SaveExportFile fixture
 * plays the sender, with the path as base64 in a header and the bytes in the body. Refusals that
 * come before the authorisation is taken must leave it usable.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "export/base64.h"
#include "export/export.h"
#include "window_test_support.h"

namespace quenza::export_file {
namespace {

using testing_support::ScratchDir;

// Builds header values as the counterpart of decode_base64. Three bytes are packed into 24 bits
// and cut into four 6-bit indexes: "/a." is 0x2F612E, which gives 11, 54, 4 and 46, so "L2Eu".
std::string encode_base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 is unsigned and would wrap for inputs of 0 or 1 byte.
  // After the loop 0, 1 or 2 bytes remain.
  for (; i + 2 < in.size(); i += 3) {
    // char may be signed: without the casts a byte such as 0xFF would become -1 and set its
    // neighbours' bits too.
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s : {18, 12, 6, 0}) out += abc[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

shell::Bytes bytes_of(std::string_view s) { return shell::Bytes(s.begin(), s.end()); }

// Some rows break more than one rule, and the expected text tells which check comes first.
// \\server\a.png is not absolute either, yet it is reported as UNC, so that check has to run
// before the absolute one. An extension counts in the last component alone: /home/u.png/board has
// none.
TEST(ValidateExportPath, ChecksInOrder) {
  struct Case {
    // A std::string because one row holds a null byte: built with its length of 14, it keeps the
    // ".png" behind the null.
    std::string path;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"/home/u/Board.JPEG", nullptr},
      {"/home/u/board.pdf/", nullptr},
      {"/home/u/./board.png/.", nullptr},
      {"/home/u/my board.v2.jpg", nullptr},
      {"/home/u/quenza-data-export-2026-12-27.json", nullptr},
      {"/home/u/quenza-data-export.ZIP", nullptr},
      {"", "Export path cannot be empty"},
      {" \u3000\t", "Export path cannot be empty"},
      {std::string("/home/u/a\0.png", 14), "Invalid export path: null bytes not allowed"},
      {"//server/share/a.png", "Invalid export path: UNC paths not allowed"},
      {"/\\server/a.png", "Invalid export path: UNC paths not allowed"},
      {"\\\\server\\a.png", "Invalid export path: UNC paths not allowed"},
      {"home/u/a.png", "Invalid export path: must be absolute"},
      {" /home/u/a.png", "Invalid export path: must be absolute"},
      {"/home/u/board", "Invalid export path: missing file extension"},
      {"/home/u/.png", "Invalid export path: missing file extension"},
      {"/", "Invalid export path: missing file extension"},
      {"/home/u/a.png/..", "Invalid export path: missing file extension"},
      {"/home/u/board.", "Invalid export path: . is not an export format"},
      {"/home/u/board.GIF", "Invalid export path: .gif is not an export format"},
      {"/home/u.png/board", "Invalid export path: missing file extension"},
  };
  for (const auto& c : cases) {
    auto r = validate_export_path(c.path);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.message();
      EXPECT_EQ(*r, c.path);
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.message(), c.error) << c.path;
    }
  }
}

// Repeated slashes, "." and a trailing slash do not count in the comparison, so both inserts name
// one entry. A successful take removes it, a failed one does not.
TEST(ExportAuthorizations, ComparesPathsByComponents) {
  ExportAuthorizations auth;
  auth.insert("/home/u//exports/./a.png");
  auth.insert("/home/u/exports/a.png/");
  EXPECT_EQ(auth.size(), 1u);
  EXPECT_FALSE(auth.take("/home/u/exports/b.png"));
  EXPECT_FALSE(auth.take("/home/u/other/../exports/a.png"));  // ".." is a real component
  EXPECT_TRUE(auth.take("/home/u/exports/a.png"));
  EXPECT_FALSE(auth.take("/home/u/exports/a.png"));
}

// A byte sequence has one accepted spelling. "YR==" would also give "a" if its spare bits were
// dropped: R is 17, or 010001, and the last four bits must be zero. "YWJ=" fails likewise, with J
// as 001001 and two spare bits.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("L2EucG5n"), "/a.png");
  EXPECT_EQ(decode_base64("YQ=="), "a");
  EXPECT_EQ(decode_base64("YWI="), "ab");
  EXPECT_EQ(decode_base64("+/+/"), "\xfb\xff\xbf");
  for (const char* bad : {"YQ", "YQ=", "YR==", "YWJ=", "Y===", "YQ==YQ==", "L2Eu-G5n",
                          "L2Eu_G5n", "L2EucG5n\n", " L2EucG5n", "YW=I"})
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
}

// A dialog whose answer the test gives; it records what it was asked.
class FakeDialog : public SaveDialogService {
 public:
  SaveDialogAnswer answer;
  std::vector<SaveDialogRequest> asked;
  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(SaveDialogAnswer)> done) override {
    asked.push_back(request);
    done(answer);
  }
};

// Turns the callback interface into a return value, which works because FakeDialog calls done
// before it returns. The outer optional of got tells whether the callback ran, the Result whether
// the choice was refused, and the inner optional is empty when the user cancelled.
Result<std::optional<std::string>> pick(std::shared_ptr<ExportAuthorizations> auth,
                                        FakeDialog& dialog, std::string_view name,
                                        std::string_view ext) {
  std::optional<Result<std::optional<std::string>>> got;
  pick_export_path(auth, dialog, name, ext, [&](auto r) { got.emplace(std::move(r)); });
  EXPECT_TRUE(got.has_value());
  return std::move(*got);
}

TEST(PickExportPath, AsksForOneFilterAndAuthorisesTheChoice) {
  auto auth = std::make_shared<ExportAuthorizations>();
  FakeDialog dialog;
  dialog.answer = {SaveDialogAnswer::Kind::Path, "/home/u/Board.JPEG"};
  auto r = pick(auth, dialog, "My board.png", "PNG");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(**r, "/home/u/Board.JPEG");  // any export format, as typed
  EXPECT_EQ(dialog.asked.back(), (SaveDialogRequest{"My board.png", "PNG", {"png"}}));
  EXPECT_TRUE(auth->contains("/home/u/Board.JPEG"));
}

TEST(PickExportPath, RefusesWithoutAuthorising) {
  struct Case {
    std::string extension;
    SaveDialogAnswer answer;
    std::optional<std::string> error;  // none: cancelled, answers null
  };
  using K = SaveDialogAnswer::Kind;
  // The row with the empty extension gets a valid answer, "/a.png", so its error can come from the
  // extension alone. The byte 0xFF cannot occur in UTF-8, and the "%ff" row shows that this check
  // runs on the path after percent-decoding.
  const Case cases[] = {
      {"gif", {K::Path, "/a.gif"}, "Unsupported export extension: gif"},
      {"", {K::Path, "/a.png"}, "Unsupported export extension: "},
      {"png", {K::Cancelled, ""}, std::nullopt},
      {"png", {K::Path, "/home/u/board"}, "Invalid export path: missing file extension"},
      {"png", {K::Path, "/home/u/\xff.png"}, "Chosen path is not valid UTF-8"},
      {"png", {K::Url, "https://example.com/a.png"},
       "Could not resolve the chosen path: not a file URL: https://example.com/a.png"},
      {"png", {K::Url, "file:///tmp/%zz.png"},
       "Could not resolve the chosen path: bad percent escape in file:///tmp/%zz.png"},
      {"png", {K::Url, "file:///tmp/%ff.png"}, "Chosen path is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A new set for each row, so a size of 0 speaks for that row alone.
    auto auth = std::make_shared<ExportAuthorizations>();
    FakeDialog dialog;
    dialog.answer = c.answer;
    auto r = pick(auth, dialog, "b", c.extension);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.answer.value;
      EXPECT_EQ(r.message(), *c.error);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_FALSE(r->has_value());
    }
    EXPECT_EQ(auth->size(), 0u) << c.answer.value;
  }
  // No dialog for a refused extension.
  auto auth = std::make_shared<ExportAuthorizations>();
  FakeDialog dialog;
  (void)pick(auth, dialog, "b", "gif");
  EXPECT_TRUE(dialog.asked.empty());
}

TEST(PickExportPath, ProposesABareFileNameAndRefusesAnswersThatLeaveTheFolder) {
  // The proposed name is what follows the last slash or backslash. Where that leaves nothing, as
  // in "../", or just "..", it falls back to export.png.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"../outside/picked.png", "picked.png"}, {"/etc/cron.d/job.png", "job.png"},
      {"a/b/c.png", "c.png"},                  {"..\\x.png", "x.png"},
      {"My board.png", "My board.png"},        {"../", "export.png"},
      {"..", "export.png"},                    {"", "export.png"},
  };
  for (const auto& [given, proposed] : names) {
    auto auth = std::make_shared<ExportAuthorizations>();
    FakeDialog dialog;
    dialog.answer = {SaveDialogAnswer::Kind::Cancelled, ""};
    (void)pick(auth, dialog, given, "png");
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0].default_name, proposed) << given;
  }

  // A ".." component is refused rather than resolved: /home/u/x/../../picked.png would end up as
  // /home/picked.png, outside /home/u.
  for (const char* answer : {"/home/u/../outside/picked.png", "/home/u/x/../../picked.png", "/home/u/pics/.."}) {
    auto auth = std::make_shared<ExportAuthorizations>();
    FakeDialog dialog;
    dialog.answer = {SaveDialogAnswer::Kind::Path, answer};
    auto r = pick(auth, dialog, "picked.png", "png");
    ASSERT_FALSE(r.ok()) << answer;
    EXPECT_EQ(r.message().rfind("Invalid export path: ", 0), 0u) << r.message();
    EXPECT_EQ(auth->size(), 0u) << answer;
  }
  auto auth = std::make_shared<ExportAuthorizations>();
  FakeDialog dialog;
  dialog.answer = {SaveDialogAnswer::Kind::Path, "/home/u/..picked.png"};
  EXPECT_TRUE(pick(auth, dialog, "picked.png", "png").ok());
}

TEST(PickExportPath, TakesFileUrls) {
  auto auth = std::make_shared<ExportAuthorizations>();
  FakeDialog dialog;
  dialog.answer = {SaveDialogAnswer::Kind::Url, "file://localhost/home/u/a%20b.pdf"};
  auto r = pick(auth, dialog, "b", "pdf");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(**r, "/home/u/a b.pdf");
}

struct SaveExportFile : ::testing::Test {
  ScratchDir dir;
  ExportAuthorizations auth;
  // Uses dir in its initialiser, so dir must stay declared above it: members are initialised in
  // declaration order.
  std::string target = (dir.path() / "board.png").string();

  Result<void> save(std::string_view path_header, shell::CommandPayload body) {
    shell::Headers headers;
    headers.set("X-Export-Path", std::string(path_header));
    return save_export_file(auth, headers, body);
  }
  Result<void> save_to(std::string_view path, std::string_view bytes) {
    return save(encode_base64(path), bytes_of(bytes));
  }
  // Sorted because directory_iterator gives no fixed order. Comparing the whole list also shows a
  // temporary file left behind.
  std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SaveExportFile, WritesTheAuthorisedPathOnce) {
  auth.insert(target);
  ASSERT_TRUE(save_to(target, "PNG-BYTES").ok());
  EXPECT_EQ(read_file(target), "PNG-BYTES");

  auto again = save_to(target, "OTHER");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(),
            "Export path was not issued by the save dialog; re-open the export dialog");
  EXPECT_EQ(read_file(target), "PNG-BYTES");
  EXPECT_EQ(folder(), std::vector<std::string>{"board.png"});
}

TEST_F(SaveExportFile, WritesADataExportChosenInTheDialog) {
  // The account's data export goes through the same dialog: a JSON file is
  // offered with its own filter and written byte for byte.
  FakeDialog dialog;
  const std::string json_target = (dir.path() / "quenza-data-export-2026-12-27.json").string();
  dialog.answer = {SaveDialogAnswer::Kind::Path, json_target};
  // The save below must get this same set, since it is where pick() recorded the choice; the
  // fixture's auth knows nothing of it.
  auto shared = std::make_shared<ExportAuthorizations>();
  auto chosen = pick(shared, dialog, "quenza-data-export-2026-12-27.json", "json");
  ASSERT_TRUE(chosen.ok()) << chosen.message();
  EXPECT_EQ(dialog.asked.back(),
            (SaveDialogRequest{"quenza-data-export-2026-12-27.json", "JSON", {"json"}}));
  shell::Headers headers;
  headers.set("x-export-path", encode_base64(json_target));
  ASSERT_TRUE(save_export_file(*shared, headers, bytes_of(R"({"boards":[]})")).ok());
  EXPECT_EQ(read_file(json_target), R"({"boards":[]})");
}

TEST_F(SaveExportFile, RefusesEveryOtherPath) {
  auth.insert(target);
  const std::string other = (dir.path() / "other.png").string();
  EXPECT_FALSE(save_to(other, "X").ok());
  // Leads to the authorised file once ".." is resolved, and is refused all the same.
  EXPECT_FALSE(save_to(dir.path().string() + "/../" + dir.path().filename().string() +
                           "/board.png",
                       "X")
                   .ok());
  EXPECT_TRUE(auth.contains(target));  // refusals use up nothing
  EXPECT_TRUE(folder().empty());
}

// The target stays authorised throughout, and these errors show that the header, its base64, its
// UTF-8 and the path rules are dealt with before an authorisation is taken. A malformed request
// must not cost the user the choice.
TEST_F(SaveExportFile, ChecksTheHeaderBeforeTheAuthorisation) {
  auth.insert(target);
  struct Case {
    // None sends no header at all. The row with the control character 0x7F expects the same text,
    // so such a value counts as missing.
    std::optional<std::string> header;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, "Missing x-export-path header"},
      {"L2E\x7fucG5n", "Missing x-export-path header"},
      {"L2EucG5", "x-export-path is not valid base64"},
      {encode_base64("/tmp/\xff.png"), "Export path is not UTF-8"},
      {encode_base64("board.png"), "Invalid export path: must be absolute"},
      {encode_base64("//host/board.png"), "Invalid export path: UNC paths not allowed"},
      {encode_base64(target + ".gif"), "Invalid export path: .gif is not an export format"},
  };
  for (const auto& c : cases) {
    shell::Headers headers;
    if (c.header) headers.set("x-export-path", *c.header);
    auto r = save_export_file(auth, headers, bytes_of("X"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.error);
  }
  EXPECT_TRUE(auth.contains(target));
}

// The header passes and the authorisation is taken before the body turns out to be JSON. Unlike
// the header errors above, this refusal uses the choice up.
TEST_F(SaveExportFile, AJsonBodyUsesUpTheAuthorisation) {
  auth.insert(target);
  auto r = save(encode_base64(target), boost::json::value(nullptr));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "save_export_file expects a raw body");
  EXPECT_FALSE(auth.contains(target));
}

// Eight saves race for one authorisation. Finding and removing it must be one step, or two threads
// could both see it and write.
TEST_F(SaveExportFile, ConcurrentSavesWriteOnce) {
  auth.insert(target);
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      if (save_to(target, "writer " + std::to_string(k)).ok()) ++written;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(folder(), std::vector<std::string>{"board.png"});
}

TEST_F(SaveExportFile, ReplacingKeepsPermissionsAndFollowsLinks) {
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  const std::string link = (dir.path() / "link.png").string();
  std::filesystem::create_symlink(target, link);
  auth.insert(link);
  ASSERT_TRUE(save_to(link, "new").ok());
  // Replacing the link itself would turn it into a regular file and leave "old" in the target, so
  // the write has to go to the file behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type and keeps the nine permission bits, which must survive the
  // replacement.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The fault this guards against: writing in place truncated the user's file
// first, so a write that failed half-way left neither the old nor the new one.
TEST_F(SaveExportFile, AFailedWriteKeepsTheOldFile) {
  std::ofstream(target) << "the old export";
  auth.insert(target);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead, the "File too large" expected below.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The hard limit is left alone, so an unprivileged process may raise the soft one again.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 KiB against a limit of 1 KiB. The result is checked after the limit and the handler are
  // restored, since a failed ASSERT returns at once and would leave them changed for later tests.
  auto r = save_to(target, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Failed to write export: File too large");
  EXPECT_EQ(read_file(target), "the old export");
  EXPECT_EQ(folder(), std::vector<std::string>{"board.png"});  // no temporary left
}

TEST_F(SaveExportFile, AFolderThatCannotTakeTheFileFails) {
  // The folder "gone" does not exist and saving does not create it; the system's error reaches the
  // message.
  const std::string missing = (dir.path() / "gone" / "board.png").string();
  auth.insert(missing);
  auto r = save_to(missing, "X");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Failed to write export: No such file or directory");
}

}  // namespace
}  // namespace quenza::export_file
