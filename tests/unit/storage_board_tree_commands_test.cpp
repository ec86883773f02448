// delete_board and update_board_parent through the dispatcher.
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage_test_support.h"
#include "user_data/user_context.h"

using namespace storage_test;
using quenza::testing::Call;
using quenza::testing::RecordedAnswer;

namespace {

class DataDirApp : public quenza::testing::FakeApp {
 public:
  explicit DataDirApp(fs::path dir) : dir_(std::move(dir)) {}
  Result<fs::path> app_data_dir() override { return dir_; }

 private:
  fs::path dir_;
};

class BoardTreeCommandsTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_TRUE(user_data::set_current_user_id(std::nullopt).ok());
    app = std::make_shared<DataDirApp>(app_dir);
  }
  void TearDown() override {
    (void)user_data::set_current_user_id(std::nullopt);
    StorageTest::TearDown();
  }
  RecordedAnswer run(const std::string& command, const std::string& args) {
    Call call = Call::json(command, args);
    call.request.app = app;
    EXPECT_TRUE(lib::dispatch_command(call.request)) << command;
    return call.sink->wait();
  }
  std::string create(const std::string& name) {
    auto made = run("create_board", "{\"name\":\"" + name + "\"}");
    return model::from_text<model::Board>(made.text).value().id;
  }
  std::vector<model::Board> listed() {
    return model::from_text<std::vector<model::Board>>(run("list_boards", "{}").text).value();
  }
  std::shared_ptr<DataDirApp> app;
};

TEST_F(BoardTreeCommandsTest, MoveUnderAnotherThenDelete) {
  std::string folder = create("Folder");
  std::string inner = create("Inner");
  auto moved = run("update_board_parent",
                   "{\"boardId\":\"" + inner + "\",\"parentId\":\"" + folder + "\"}");
  EXPECT_EQ(moved.text, "null");
  auto boards = listed();
  ASSERT_EQ(boards.size(), 2u);
  for (const auto& b : boards)
    if (b.id == inner) EXPECT_EQ(b.parentId, folder);

  auto cycle = run("update_board_parent",
                   "{\"boardId\":\"" + folder + "\",\"parentId\":\"" + inner + "\"}");
  EXPECT_EQ(cycle.text,
            "\"Board " + folder + " cannot be moved into its own sub-board " + inner + "\"");

  auto top = run("update_board_parent", "{\"boardId\":\"" + inner + "\",\"parentId\":null}");
  EXPECT_EQ(top.text, "null");

  EXPECT_EQ(run("delete_board", "{\"boardId\":\"" + inner + "\"}").text, "null");
  boards = listed();
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].id, folder);
  EXPECT_FALSE(fs::exists(board_path(inner)));
  EXPECT_EQ(run("delete_board", R"({"boardId":""})").text.front(), '"');
}

}  // namespace
