// Data roots: created on demand, switched by the user id, never escaping
// the application's data folder.
#include "storage_test_support.h"
#include "data_roots/user_context.h"

using namespace storage_test;

// Checks where data is stored: under local when signed out and under users/<id> when signed in.
// The root is worked out at each call, so one DataRoots object follows a change of user, and
// missing folders are created on the way. Most tests set the fixture's own user variable, while
// the last one uses the user id of the process.
class DataRootsTest : public StorageTest {};

TEST_F(DataRootsTest, FoldersAreMadeOnDemandInTheCurrentRoot) {
  auto r = roots();
  auto boards = r.boards_dir();
  ASSERT_TRUE(boards.ok()) << boards.message();
  EXPECT_EQ(boards.value(), app_dir / "local" / "boards");
  EXPECT_TRUE(fs::is_directory(app_dir / "local" / "boards"));

  user = "abc-123";
  EXPECT_EQ(r.images_dir().value(), app_dir / "users" / "abc-123" / "images");
  EXPECT_TRUE(fs::is_directory(app_dir / "users" / "abc-123" / "images"));
  auto sync = r.sync_state_path();
  EXPECT_EQ(sync.value(), app_dir / "users" / "abc-123" / "sync-state.json");
  EXPECT_FALSE(fs::exists(sync.value())) << "the root is made, not the file";

  user.reset();
  EXPECT_EQ(r.images_dir().value(), app_dir / "local" / "images");

  // A folder removed after its first use is made again, so its existence must not be remembered
  // between calls.
  fs::remove_all(app_dir / "local" / "boards");
  EXPECT_TRUE(r.boards_dir().ok());
  EXPECT_TRUE(fs::is_directory(app_dir / "local" / "boards"));
}

TEST_F(DataRootsTest, RefusedIdsAndBlockedFoldersFailWithTheirMessages) {
  auto r = roots();
  user = "../x";
  EXPECT_EQ(r.current_data_root().message(), "User ID contains invalid characters");
  // The id is refused before any folder is made for it.
  EXPECT_FALSE(fs::exists(app_dir / "users"));
  user.reset();

  // A regular file where a folder belongs makes creation fail, first at the root and then one
  // level down, each with its own message.
  spit(app_dir / "local", "not a folder");
  EXPECT_EQ(r.boards_dir().message(),
            "Failed to create local data directory: File exists (os error 17)");
  fs::remove(app_dir / "local");
  fs::create_directories(app_dir / "local");
  spit(app_dir / "local" / "boards", "");
  EXPECT_EQ(r.boards_dir().message(), "Failed to create boards directory: File exists (os error 17)");

  data_roots::DataRoots broken([]() -> Result<fs::path> { return fail("no home"); });
  EXPECT_EQ(broken.local_data_dir().message(), "Failed to get app data directory: no home");
}

TEST_F(DataRootsTest, DefaultSourceFollowsTheProcessUserContext) {
  // No user source is passed here, so the process-wide id decides the root.
  data_roots::DataRoots r([this]() -> Result<fs::path> { return app_dir; });
  ASSERT_TRUE(data_roots::set_current_user_id(std::string("u1")).ok());
  EXPECT_EQ(r.current_data_root().value(), app_dir / "users" / "u1");
  EXPECT_EQ(data_roots::set_current_user_id(std::string("")).message(), "User ID cannot be empty");
  EXPECT_EQ(r.current_data_root().value(), app_dir / "users" / "u1") << "a refused id changes nothing";
  // Clears the shared id again, so that "u1" does not leak into later tests.
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  EXPECT_EQ(r.current_data_root().value(), app_dir / "local");
}
