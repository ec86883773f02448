// delete_board and update_board_parent through the dispatcher.
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage_command_fixture.h"
#include "data_roots/user_context.h"

using namespace storage_test;
using quenza::testing::RecordedAnswer;

namespace {

// Drives board moves and deletion through the dispatcher, with JSON arguments in and answer text
// out. The helpers create boards and read the list back, so each change is checked by what
// list_boards then reports. The single test builds on itself: the refused cycle needs the first
// move, and the delete comes after the inner board is back at the top.
class BoardTreeCommandsTest : public StorageCommandTest {
 protected:
  RecordedAnswer run(const std::string& command, const std::string& args) {
    return run_command(command, args);
  }
  std::string create(const std::string& name) {
    auto made = run("create_board", "{\"name\":\"" + name + "\"}");
    return model::from_text<model::Board>(made.text).value().id;
  }
  std::vector<model::Board> listed() {
    return model::from_text<std::vector<model::Board>>(run("list_boards", "{}").text).value();
  }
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
    if (b.id == inner) { EXPECT_EQ(b.parentId, folder); }

  // Inner already lies under folder, so this move would close a loop of parents.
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
  // A success answers the bare word null, while an error is a JSON string, so a leading quote is
  // enough to show that the empty id was refused.
  EXPECT_EQ(run("delete_board", R"({"boardId":""})").text.front(), '"');
}

}  // namespace
