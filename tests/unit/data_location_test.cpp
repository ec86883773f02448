// The local-data commands through the dispatcher, and claim_local_boards
// refusing any user but the signed-in one.
#include <unistd.h>

#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "data_location/local_data.h"
#include "storage_command_fixture.h"
#include "data_roots/user_context.h"

using namespace storage_test;

namespace {

// Each test starts with an images folder under local(), made after the base fixture has set itself
// up, so tests can write image files without creating it first.
class LocalDataCommandsTest : public StorageCommandTest {
 protected:
  void SetUp() override {
    StorageCommandTest::SetUp();
    fs::create_directories(local() / "images");
  }
  // Returns just the text of the answer, so a refusal shows up as a quoted JSON string and is
  // compared in the same way as a result.
  std::string run(const std::string& command, const std::string& args = "{}") {
    return run_command(command, args).text;
  }
};

TEST_F(LocalDataCommandsTest, CheckLocalBoards) {
  for (int i = 0; i < 7; ++i) spit(local() / "images" / (std::to_string(i) + ".png"), "p");
  // Seven images are on disk, yet the count is 0 while boards.json is missing. Once that file
  // exists the images are counted, even when its board list is empty.
  EXPECT_EQ(run("check_local_boards"),
            R"({"hasLocalBoards":false,"boardCount":0,"imageCount":0,"hasPendingSyncOperations":false})");
  spit(boards_json(), R"({"boards":[]})");
  // A sync state that does not parse is reported as pending work. The readable one further down,
  // with an empty pendingOperations list, reports none.
  spit(local() / "sync-state.json", "{not json");
  EXPECT_EQ(run("check_local_boards"),
            R"({"hasLocalBoards":false,"boardCount":0,"imageCount":7,"hasPendingSyncOperations":true})");
  spit(boards_json(), R"({"boards":[{"id":"a"},{"id":"b"}]})");
  spit(local() / "sync-state.json", R"({"deviceId":"d","pendingOperations":[]})");
  EXPECT_EQ(run("check_local_boards"),
            R"({"hasLocalBoards":true,"boardCount":2,"imageCount":7,"hasPendingSyncOperations":false})");
}

TEST_F(LocalDataCommandsTest, DeleteLocalDataRefusesAccountBoards) {
  fs::create_directories(boards_dir());
  fs::create_directories(local() / "quarantine");
  spit(local() / "images" / "x.png", "p");
  // A userId that is a string marks the board as an account's and stops the whole deletion, so the
  // image must survive. With a null userId, as below, the board is local and may go.
  spit(boards_json(), R"({"boards":[{"id":"a","userId":""}]})");
  EXPECT_EQ(run("delete_local_data"),
            "\"Local boards belong to a signed-in account and were not deleted. Sign in to that "
            "account to manage them.\"");
  EXPECT_TRUE(fs::exists(local() / "images" / "x.png"));

  // A link among them goes itself; what it points at stays.
  fs::create_directories(app_dir / "elsewhere");
  spit(app_dir / "elsewhere" / "keep", "k");
  // The real folder has to go first, because creating a symlink fails when something already has
  // that name.
  fs::remove_all(local() / "quarantine");
  fs::create_directory_symlink(app_dir / "elsewhere", local() / "quarantine");
  spit(boards_json(), R"({"boards":[{"id":"a","userId":null}]})");
  spit(local() / "sync-state.json", "{}");
  EXPECT_EQ(run("delete_local_data"), "null");
  EXPECT_FALSE(fs::exists(boards_json()));
  EXPECT_FALSE(fs::exists(local() / "images"));
  EXPECT_FALSE(fs::exists(boards_dir()));
  // is_symlink looks at the link itself, whereas exists would follow it and also report false for
  // a link left dangling.
  EXPECT_FALSE(fs::is_symlink(local() / "quarantine"));
  EXPECT_TRUE(fs::exists(app_dir / "elsewhere" / "keep"));
  // The sync state is not part of what the command deletes.
  EXPECT_TRUE(fs::exists(local() / "sync-state.json"));
}

TEST_F(LocalDataCommandsTest, ListUsersAndDataLocation) {
  EXPECT_EQ(run("list_users"), "[]");
  fs::create_directories(app_dir / "users" / "has space");
  fs::create_directories(app_dir / "real");
  spit(app_dir / "users" / "file", "f");
  fs::create_directory_symlink(app_dir / "real", app_dir / "users" / "linked");
  // The folder with a space in its name and the plain file are left out, while a link to a folder
  // is listed like a folder.
  EXPECT_EQ(run("list_users"), R"(["linked"])");

  spit(app_dir / "real" / "big", std::string(1000, 'x'));
  fs::create_symlink(app_dir / "real" / "big", app_dir / "link-to-big");
  std::string location = run("get_data_location");
  // 1001 is the 1000 bytes of big plus the one byte in users/file. Following either link would
  // count big again.
  EXPECT_EQ(location, "{\"path\":\"" + app_dir.string() + "\",\"size\":1001}") << location;
}

TEST_F(LocalDataCommandsTest, ClaimOnlyForTheSignedInUser) {
  spit(boards_json(), R"({"version":"0.5.0","boards":[{"id":"b1","name":"B","createdAt":"c","updatedAt":"u"}]})");
  // No user has been set as signed in yet, so the claim is refused although the userId is well
  // formed.
  EXPECT_EQ(run("claim_local_boards", R"({"userId":"u1"})"),
            "\"Local boards can only be claimed by the signed-in user\"");
  ASSERT_TRUE(data_roots::set_current_user_id("u1").ok());
  std::string claimed = run("claim_local_boards", R"({"userId":"u1"})");
  // rfind from position 0 that returns 0 means the answer starts with this text; what follows it
  // is left unchecked.
  EXPECT_EQ(claimed.rfind(R"({"migrated":true,"boards_count":1,)", 0), 0u) << claimed;
  EXPECT_TRUE(fs::exists(app_dir / "users" / "u1" / "boards.json"));
  EXPECT_EQ(run("check_legacy_data"), "false");
  // After the claim nothing is left to migrate, so the command answers with zero counts and not
  // with an error.
  EXPECT_EQ(run("migrate_legacy_data").rfind(R"({"migrated":false,"boards_count":0,"images_count":0,"destination":"local")", 0), 0u);
}

}  // namespace
