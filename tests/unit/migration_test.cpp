// Start-up migrations: the data-version ladder on boards.json with its
// backups, and the move of the layout from before accounts into local/.
#include <sys/stat.h>
#include <unistd.h>

#include "json/parse.h"
#include "migration/data_version.h"
#include "migration/legacy_layout.h"
#include "storage_test_support.h"
#include "files/move_path.h"

using namespace storage_test;
using namespace quenza::migration;

namespace {

// Works on boards.json in local() with the migration clock held at 2026-03-04 05:00:00. A backup
// made in these tests is therefore named boards.json.backup-20260304_050000, and two made in one
// test fall within the same second.
class DataVersionTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(local());
    tick = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(5);
    // The function reads tick through this fixture at each call, so a test may move the time.
    // TearDown must take it out again before the fixture is gone.
    set_migration_clock_for_test([this] { return tick; });
  }
  void TearDown() override {
    set_migration_clock_for_test({});
    StorageTest::TearDown();
  }
  // Parsed anew from disk at each call, so it shows what the last run wrote; text that is not a
  // JSON object fails the test here.
  boost::json::object tree() { return quenza::json::parse_value(slurp(boards_json())).value().as_object(); }
  // Matches on the prefix alone, so names that merely resemble a backup and links are listed too.
  // Sorted because a directory is iterated in no particular order.
  std::vector<std::string> backups() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(local())) {
      std::string n = e.path().filename().string();
      if (n.starts_with("boards.json.backup-")) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::chrono::system_clock::time_point tick;
};

TEST_F(DataVersionTest, FromNoVersionAllFourStepsRun) {
  // The boards cover the cases of the sortKey step: a and d share the top folder and have no
  // owner, b lies in folder a, and c has an owner and a key already. The bare 7 is not an object
  // and has to be passed over without failing the run.
  spit(boards_json(), R"({"zUnknown":1,"migrationHistory":["old"],"boards":[
    {"id":"a","name":"A","extra":true},
    {"id":"b","name":"B","syncVersion":3,"parentId":"a"},
    {"id":"c","name":"C","userId":"u1","sortKey":"zz"},
    {"id":"d","name":"D"},
    7]})");
  EXPECT_TRUE(needs_data_migration(roots()).value());
  run_data_migration(roots());
  EXPECT_TRUE(logged("Migration successful: MigrationRecord { from: \"0.1.0\", to: \"0.5.0\""));
  auto t = tree();
  EXPECT_EQ(t.at("version"), "0.5.0");
  auto history = t.at("migrationHistory").as_array();
  // One record per step from 0.1.0 to 0.5.0, the last of them starting at 0.4.0. The "old" entry
  // is gone.
  ASSERT_EQ(history.size(), 4u) << "earlier history is replaced by the first step";
  EXPECT_EQ(history[3].as_object().at("from"), "0.4.0");
  EXPECT_EQ(t.at("zUnknown"), 1);
  auto boards = t.at("boards").as_array();
  EXPECT_EQ(boards[0].as_object().at("sortKey"), "a0");
  EXPECT_EQ(boards[3].as_object().at("sortKey"), "a1") << "same folder and owner as a";
  EXPECT_EQ(boards[1].as_object().at("sortKey"), "a0") << "its own folder";
  EXPECT_EQ(boards[2].as_object().at("sortKey"), "a0") << "its own owner; the old key replaced";
  // A value that is already present is kept, while the missing synced flag is filled in as false.
  EXPECT_EQ(boards[1].as_object().at("syncVersion"), 3);
  EXPECT_EQ(boards[1].as_object().at("synced"), false);
  EXPECT_EQ(boards[0].as_object().at("extra"), true);
  // Four of the five entries: the 7 gets no key and is not counted.
  EXPECT_TRUE(logged("Applied migration 0.4.0 -> 0.5.0: gave 4 board(s) a sortKey"));
  std::string text = slurp(boards_json());
  EXPECT_LT(text.find("\"boards\""), text.find("\"lastMigration\"")) << "keys in byte order";
  // The whole run makes one backup, not one for each step.
  EXPECT_EQ(backups().size(), 1u);

  // The rewritten file carries the newest version, so a second run finds nothing to do and only
  // logs that.
  EXPECT_FALSE(needs_data_migration(roots()).value());
  run_data_migration(roots());
  EXPECT_TRUE(logged("Data version up-to-date"));
}

TEST_F(DataVersionTest, FailedRunsLeaveTheFileAsItWas) {
  for (std::string text : {std::string(R"({"version":"0.9.0","boards":[]})"),
                           std::string(R"({"version":"","boards":[]})"), std::string("[1,2]")}) {
    spit(boards_json(), text);
    // This variant hands its error back, whereas run_data_migration as used above returns nothing
    // to check and is judged by its log lines.
    auto r = run_data_migrations(roots());
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.message().starts_with("Unknown version: ") ||
                r.message() == "boards.json is not a valid JSON object")
        << r.message();
    // Compared byte for byte: a rewrite with the same meaning but other spacing or key order would
    // fail too.
    EXPECT_EQ(slurp(boards_json()), text);
  }
}

TEST_F(DataVersionTest, TheRewriteReplacesTheFileInsteadOfWritingIntoIt) {
  // A hard link keeps seeing the old bytes only when the new file is put in
  // place whole: a truncate-and-write in place would be visible through it,
  // and a crash in the middle would leave a torn boards.json.
  const std::string before = R"({"version":"0.4.0","boards":[{"id":"a"}]})";
  spit(boards_json(), before);
  fs::create_hard_link(boards_json(), app_dir / "old-link");
  ASSERT_TRUE(run_data_migrations(roots()).ok());
  EXPECT_EQ(slurp(app_dir / "old-link"), before);
  EXPECT_EQ(tree().at("version"), "0.5.0");
}

TEST_F(DataVersionTest, BackupsArePrunedToThreeAndSameSecondRunsOverwrite) {
  // The first four are real backup names. The other three each break the stamp in one way and must
  // be neither counted nor deleted.
  for (auto name : {"boards.json.backup-20250101_000000", "boards.json.backup-20250102_000000",
                    "boards.json.backup-20250103_000000", "boards.json.backup-20250104_000000",
                    "boards.json.backup-20251301_000000", "boards.json.backup-20250101_240000",
                    "boards.json.backup-2025010_000000"})
    spit(local() / name, "old");
  // The name is a valid one and the oldest of all, so it would be the first to go if links
  // counted. Its target is pruned in this run, which leaves the link dangling but still listed.
  fs::create_symlink(local() / "boards.json.backup-20250101_000000",
                     local() / "boards.json.backup-20240101_000000");
  spit(boards_json(), R"({"version":"0.4.0","boards":[]})");
  ASSERT_TRUE(run_data_migrations(roots()).ok());
  auto names = backups();
  // The two newest older backups and the new one; the names that only look
  // like backups (month 13, hour 24, one digit short, a link) are not counted.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "boards.json.backup-20240101_000000", "boards.json.backup-20250101_240000",
                       "boards.json.backup-20250103_000000", "boards.json.backup-20250104_000000",
                       "boards.json.backup-2025010_000000", "boards.json.backup-20251301_000000",
                       "boards.json.backup-20260304_050000"}));
  EXPECT_TRUE(logged("Pruned old backup: "));

  // A second backup within the same second overwrites the first, which then
  // does not count as an older one.
  spit(boards_json(), R"({"version":"0.4.0","boards":[{"id":"x"}]})");
  // The clock has not moved, so this backup gets the name of the previous one. The board "x" found
  // in it below proves that the content was replaced, while the list of names stays the same.
  ASSERT_TRUE(create_boards_backup(boards_json()).ok());
  EXPECT_EQ(backups(), names);
  EXPECT_NE(slurp(local() / "boards.json.backup-20260304_050000").find("\"x\""), std::string::npos);
  EXPECT_TRUE(fs::exists(local() / "boards.json.backup-20250103_000000"));

  // The date is checked against the calendar: 29 February exists in 2024, a leap year, but not in
  // 2023.
  EXPECT_TRUE(is_boards_backup_name("boards.json.backup-20240229_235959"));
  EXPECT_FALSE(is_boards_backup_name("boards.json.backup-20230229_000000"));
}

TEST_F(DataVersionTest, NoBoardsListAnywhereIsUpToDate) {
  // The test writes no boards.json at all. That counts as nothing to migrate rather than as an
  // error, and no backup is made.
  run_data_migration(roots());
  EXPECT_TRUE(logged("Data version up-to-date"));
  EXPECT_TRUE(backups().empty());
}

// ---- the legacy layout

class LegacyLayoutTest : public StorageTest {
 protected:
  void TearDown() override {
    // Done here as well as in the test that sets it, because a failed ASSERT leaves the test early
    // and the failing rename would otherwise stay in place for later tests.
    files::set_rename_for_test({});
    StorageTest::TearDown();
  }
  // Lays out the old form directly under app_dir: the list, one file per board and one per image.
  // legacy(2, 1) gives boards b0 and b1 with board-b0.json and board-b1.json, and the image 0.png.
  // The empty images/sub is there to show that folders move too.
  void legacy(int boards, int images) {
    std::string list = R"({"version":"0.4.0","boards":[)";
    for (int i = 0; i < boards; ++i) list += std::string(i ? "," : "") + "{\"id\":\"b" + std::to_string(i) + "\"}";
    spit(app_dir / "boards.json", list + "]}");
    fs::create_directories(app_dir / "boards");
    for (int i = 0; i < boards; ++i) spit(app_dir / "boards" / ("board-b" + std::to_string(i) + ".json"), "{}");
    fs::create_directories(app_dir / "images" / "sub");
    for (int i = 0; i < images; ++i) spit(app_dir / "images" / (std::to_string(i) + ".png"), "p");
  }
};

TEST_F(LegacyLayoutTest, MovesEverythingIntoLocal) {
  EXPECT_FALSE(has_legacy_data(roots()).value());
  // With nothing to move the call still succeeds and names the destination; only the migrated flag
  // tells the two outcomes apart.
  auto none = migrate_legacy_data_to_local(roots()).value();
  EXPECT_FALSE(none.migrated);
  EXPECT_EQ(none.destination, "local");

  legacy(3, 5);
  spit(app_dir / "sync-state.json", R"({"deviceId":"d"})");
  fs::create_directories(app_dir / "quarantine");
  spit(app_dir / "quarantine" / "q", "q");
  spit(app_dir / "offline_queue.json", "{}");
  ASSERT_TRUE(has_legacy_data(roots()).value());
  auto r = migrate_legacy_data_to_local(roots());
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->migrated);
  EXPECT_EQ(r->boards_count, 3u);
  // The folder images/sub is moved but not counted as an image.
  EXPECT_EQ(r->images_count, 5u);
  EXPECT_TRUE(fs::exists(local() / "boards.json"));
  EXPECT_TRUE(fs::exists(local() / "boards" / "board-b2.json"));
  EXPECT_TRUE(fs::is_directory(local() / "images" / "sub"));
  EXPECT_TRUE(fs::exists(local() / "sync-state.json"));
  EXPECT_TRUE(fs::exists(local() / "quarantine" / "q"));
  // The old folders are removed once they are empty, not merely emptied.
  EXPECT_FALSE(fs::exists(app_dir / "boards"));
  EXPECT_FALSE(fs::exists(app_dir / "images"));
  // Not part of what is moved: it stays where it was, and its presence does not count as legacy
  // data in the next check.
  EXPECT_TRUE(fs::exists(app_dir / "offline_queue.json"));
  EXPECT_FALSE(has_legacy_data(roots()).value());
  EXPECT_TRUE(logged("Legacy migration complete: 3 boards, 5 images"));
}

TEST_F(LegacyLayoutTest, AFailedMoveKeepsBoardsJsonBehindSoARetryCompletesIt) {
  legacy(2, 1);
  // An image that can be neither renamed (another device) nor copied.
  fs::create_symlink(app_dir / "nowhere", app_dir / "images" / "broken.png");
  // EXDEV is what rename reports across devices, and it sends the move on to copying. The link
  // points to nothing, so the copy fails as well. errno has to be set along with the -1, as the
  // system call does.
  files::set_rename_for_test([](const char*, const char*) {
    errno = EXDEV;
    return -1;
  });
  auto failed = migrate_legacy_data_to_local(roots());
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("Failed to move broken.png"), std::string::npos) << failed.message();
  // boards.json is what marks the old layout as still to be moved. Moving it before the rest would
  // make the next start take a half-finished move for a complete one.
  EXPECT_TRUE(fs::exists(app_dir / "boards.json")) << "moved last";
  EXPECT_FALSE(fs::exists(local() / "boards.json"));
  EXPECT_TRUE(has_legacy_data(roots()).value()) << "so the next start tries again";

  files::set_rename_for_test({});
  auto retried = migrate_legacy_data_to_local(roots());
  ASSERT_TRUE(retried.ok()) << retried.message();
  // The retry reports both boards, whatever the failed run had already brought across.
  EXPECT_EQ(retried->boards_count, 2u);
  EXPECT_TRUE(fs::exists(local() / "boards" / "board-b1.json"));
  EXPECT_TRUE(fs::exists(local() / "images" / "0.png"));
  // With the real rename back, the link itself is moved and its missing target no longer matters.
  // is_symlink is used because exists would follow the link and return false.
  EXPECT_TRUE(fs::is_symlink(local() / "images" / "broken.png"));
}

TEST_F(LegacyLayoutTest, NamesAlreadyInLocalStayBehind) {
  legacy(1, 0);
  fs::create_directories(local() / "boards");
  spit(local() / "boards" / "board-b0.json", "local");
  spit(local() / "sync-state.json", "local state");
  spit(app_dir / "sync-state.json", "legacy state");
  auto r = migrate_legacy_data_to_local(roots());
  ASSERT_TRUE(r.ok());
  // On a clash the file in local wins and the old one stays in its place, so neither content is
  // lost and the move as a whole still succeeds.
  EXPECT_EQ(slurp(local() / "boards" / "board-b0.json"), "local");
  EXPECT_TRUE(fs::exists(app_dir / "boards" / "board-b0.json"));
  EXPECT_EQ(slurp(app_dir / "sync-state.json"), "legacy state");
  // Names left behind in this way are not added to this count: two of them stayed here and it is
  // 0.
  EXPECT_EQ(r->files_skipped_conflicts, 0u);
}

}  // namespace
