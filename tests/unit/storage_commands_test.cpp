// The storage commands end to end through the dispatcher: arguments in,
// answers out, and the user context switching the data root.
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage/board_bookkeeping.h"
#include "storage_command_fixture.h"
#include "data_roots/user_context.h"

using namespace storage_test;
using quenza::testing::RecordedAnswer;

namespace {

class StorageCommandsTest : public StorageCommandTest {
 protected:
  RecordedAnswer run(const std::string& command, const std::string& args) {
    return run_command(command, args);
  }
};

}  // namespace

TEST_F(StorageCommandsTest, CreateSaveOpenPatchAndList) {
  auto created = run("create_board", R"({"name":"Mood","isTemplate":null})");
  ASSERT_EQ(created.kind, RecordedAnswer::json) << created.text;
  auto board = model::from_text<model::Board>(created.text);
  ASSERT_TRUE(board.ok()) << created.text;
  EXPECT_EQ(board->sortKey, "a0");

  model::BoardData data;
  data.board = *board;
  data.elements = {note("n1"), note("n2")};
  auto saved = run("save_board", "{\"boardData\":" + model::to_compact(data) + "}");
  EXPECT_EQ(saved.text, "true");

  auto opened = run("get_board", "{\"boardId\":\"" + board->id + "\"}");
  ASSERT_EQ(opened.kind, RecordedAnswer::json) << opened.text;
  EXPECT_EQ(ids_of(model::from_text<model::BoardData>(opened.text)->elements),
            (std::vector<std::string>{"n1", "n2"}));

  auto patched = run("save_elements_patch",
                     "{\"board\":" + model::to_compact(*board) + ",\"changed\":[" +
                         model::to_compact(note("n3")) + "],\"removedIds\":[\"n1\"],\"viewport\":null}");
  EXPECT_EQ(patched.text, "true");
  auto reopened = run("get_board", "{\"boardId\":\"" + board->id + "\"}");
  EXPECT_EQ(ids_of(model::from_text<model::BoardData>(reopened.text)->elements),
            (std::vector<std::string>{"n2", "n3"}));

  auto listed = run("list_boards", "{}");
  auto boards = model::from_text<std::vector<model::Board>>(listed.text);
  ASSERT_TRUE(boards.ok()) << listed.text;
  ASSERT_EQ(boards->size(), 1u);
  EXPECT_EQ(boards->at(0).sortKey, "a0") << "the key stays in boards.json across saves";
}

TEST_F(StorageCommandsTest, ErrorsAreMessagesAndTheUserContextSwitchesRoots) {
  EXPECT_EQ(run("get_board", R"({"boardId":"../x"})").text, "\"Invalid board ID format\"");
  EXPECT_EQ(run("create_board", R"({"name":"<b>"})").text,
            "\"Board name cannot contain < or > characters\"");

  ASSERT_EQ(run("create_board", R"({"name":"local one"})").kind, RecordedAnswer::json);
  EXPECT_EQ(run("set_user_context", R"({"userId":"user-1"})").text, "null");
  EXPECT_EQ(run("get_user_context", "{}").text, "\"user-1\"");
  EXPECT_EQ(run("list_boards", "{}").text, "[]") << "the account's root is separate";
  ASSERT_EQ(run("create_board", R"({"name":"account one"})").kind, RecordedAnswer::json);
  EXPECT_TRUE(fs::exists(app_dir / "users" / "user-1" / "boards.json"));

  EXPECT_EQ(run("set_user_context", R"({"userId":null})").text, "null");
  auto local_list = model::from_text<std::vector<model::Board>>(run("list_boards", "{}").text);
  ASSERT_EQ(local_list->size(), 1u);
  EXPECT_EQ(local_list->at(0).name, "local one");
}

// An open of a board this process wrote itself may send the file as it is;
// whichever road it takes, the page gets what any reader of the file gets,
// and a file another writer replaced is read anew.
TEST_F(StorageCommandsTest, AnOpenAnswersWhatTheFileHoldsWhoeverWroteIt) {
  auto board = model::from_text<model::Board>(run("create_board", R"({"name":"Mood"})").text).value();
  const std::string open_args = "{\"boardId\":\"" + board.id + "\"}";
  auto read_afresh = [&] {
    // As a process that never wrote the file reads it.
    storage::forget_known_sync_version(board.id);
    storage::forget_element_snapshot(board.id);
    return run("get_board", open_args).text;
  };
  auto patch = [&](const model::Element& changed, const std::string& removed) {
    return run("save_elements_patch", "{\"board\":" + model::to_compact(board) + ",\"changed\":[" +
                                          model::to_compact(changed) + "],\"removedIds\":" + removed +
                                          ",\"viewport\":null}")
        .text;
  };

  model::BoardData data;
  data.board = board;
  data.elements = {note("n1", "first"), note("n2", "second")};
  data.viewport = model::ViewportState{1.5, -20, 30};
  ASSERT_EQ(run("save_board", "{\"boardData\":" + model::to_compact(data) + "}").text, "true");
  const std::string after_save = run("get_board", open_args).text;
  EXPECT_EQ(after_save, read_afresh());

  ASSERT_EQ(run("get_board", open_args).kind, RecordedAnswer::json);  // the patch's base
  ASSERT_EQ(patch(note("n3", "third"), "[\"n1\"]"), "true");
  const std::string after_patch = run("get_board", open_args).text;
  EXPECT_EQ(ids_of(model::from_text<model::BoardData>(after_patch)->elements), (std::vector<std::string>{"n2", "n3"}));

  // A patch after that open starts from what the open left, and writes
  // what a fresh reader reads.
  ASSERT_EQ(patch(note("n2", "second, changed"), "[]"), "true");
  const std::string after_second = run("get_board", open_args).text;
  const auto second = model::from_text<model::BoardData>(after_second);
  ASSERT_TRUE(second.ok()) << after_second;
  EXPECT_EQ(ids_of(second->elements), (std::vector<std::string>{"n2", "n3"}));
  EXPECT_NE(after_second.find("second, changed"), std::string::npos) << after_second;
  EXPECT_EQ(after_second, read_afresh());

  // Another writer's file of the same board, read once this process has
  // seen it as its own again.
  ASSERT_EQ(run("save_board", "{\"boardData\":" + model::to_compact(data) + "}").text, "true");
  model::BoardData other = data;
  other.elements = {note("x1", "from elsewhere")};
  spit(board_path(board.id), model::to_pretty(other));
  const std::string replaced = run("get_board", open_args).text;
  const auto opened = model::from_text<model::BoardData>(replaced);
  ASSERT_TRUE(opened.ok()) << replaced;
  EXPECT_EQ(ids_of(opened->elements), (std::vector<std::string>{"x1"}));
  EXPECT_EQ(replaced.find('\n'), std::string::npos) << "the answer is compact, not the file's own layout";
  EXPECT_EQ(replaced, read_afresh());
}
