// set_board_placement: the request's checks, and the keys it leaves in
// boards.json (through the dispatcher, so the sibling items' forms count).
#include "board_order/sort_keys.h"
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/set_board_placement.h"
#include "storage_command_fixture.h"
#include "data_roots/user_context.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;
using quenza::testing::RecordedAnswer;

namespace {

// Each test writes a whole boards.json, sends one or more placement requests and reads the file
// back, so the checks see what reached the disk and not what the command holds in memory. run()
// goes through the dispatcher and its JSON argument reading; the other tests call
// set_board_placement directly with a built PlacementRequest.
class PlacementTest : public StorageCommandTest {
 protected:
  RecordedAnswer run(const std::string& args) { return run_command("set_board_placement", args); }
  // Replaces the whole list: only the fields around the boards come from the default list, and
  // entries of an earlier seed are gone.
  void seed(std::vector<model::Board> entries) {
    fs::create_directories(boards_dir());
    model::BoardList l = default_board_list();
    l.boards = std::move(entries);
    spit(boards_json(), serialize_board_list_pretty(l));
  }
  // Parses the file again on each call, so a list taken before a request does not show its effect
  // and must be fetched anew.
  model::BoardList list() { return model::from_text<model::BoardList>(slurp(boards_json())).value(); }
  static model::Board keyed(const std::string& id, const std::string& key,
                            std::optional<std::string> owner = std::nullopt) {
    model::Board b = board(id);
    b.sortKey = key;
    b.userId = std::move(owner);
    return b;
  }
  // Ids in file order, with no sorting here, so an order check tests the order the command itself
  // wrote.
  std::vector<std::string> order() {
    std::vector<std::string> ids;
    for (const auto& b : list().boards) ids.push_back(b.id);
    return ids;
  }
};

TEST_F(PlacementTest, KeysAreAppliedSortedAndEveryItemFormIsAccepted) {
  seed({keyed("a", "a0"), keyed("b", "a1"), keyed("c", "a2")});
  ASSERT_TRUE(write_board_file(boards_dir(), board_data("c")).ok());
  std::string file_before = slurp(board_path("c"));
  // The siblings come as an object with sort_key, an [id, key] pair and an object with sortKey.
  // "ghost" is not in the list and is passed over without an error. The keys become c=Zz, b=a3,
  // a=a4; upper case sorts before lower case, which gives c, b, a.
  auto r = run(R"({"boardId":"c","parentId":null,"sortKey":"Zz",
                   "siblingKeys":[{"id":"b","sort_key":"a3"},["a","a4"],{"id":"ghost","sortKey":"a5"}]})");
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a"}));
  auto l = list();
  EXPECT_EQ(find_board_entry(l.boards, "c")->sortKey, "Zz");
  // Board a was only a sibling here, yet it too is marked as pending.
  EXPECT_EQ(find_board_entry(l.boards, "a")->placementPending, true);
  EXPECT_EQ(slurp(board_path("c")), file_before) << "same parent: the file is not touched";

  // Only the moved board's key, no siblings, into another folder.
  EXPECT_EQ(run(R"({"boardId":"a","parentId":"b","sortKey":"a0"})").text, "null");
  l = list();
  EXPECT_EQ(find_board_entry(l.boards, "a")->parentId, "b");
  // With no siblings in the second request, b keeps the a3 that the first one gave it.
  EXPECT_EQ(find_board_entry(l.boards, "b")->sortKey, "a3");
}

TEST_F(PlacementTest, RequestChecks) {
  seed({keyed("a", "a0"), keyed("b", "a1")});
  const std::string before = slurp(boards_json());
  const std::string long_key(200, '!');
  struct Case {
    PlacementRequest request;
    std::string message;
  };
  // The moved board counts as one of the request's ids, so naming "a" once among its own siblings
  // is already a duplicate.
  std::vector<Case> cases = {
      {{"a/", std::nullopt, "a0", {}}, "Invalid board ID format"},
      {{"a", std::nullopt, long_key, {}},
       "Invalid sort key for board a: " + board_order::truncate_for_log(long_key)},
      {{"a", std::nullopt, "a0", {{"b", "!"}}}, "Invalid sort key for board b: !"},
      {{"a", std::nullopt, "a0", {{"a", "a1"}}},
       "Board a appears twice in one placement (the moved board included)"},
      {{"a", std::nullopt, "a0", {{"b", "a1"}, {"b", "a2"}}},
       "Board b appears twice in one placement (the moved board included)"},
  };
  for (const auto& c : cases) {
    auto r = set_board_placement(roots(), c.request);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.message(), c.message);
  }
  EXPECT_NE(board_order::truncate_for_log(long_key).find("(200 characters)"), std::string::npos);
  // An empty sibling id is refused with a message that says it was a sibling's id, not the moved
  // board's.
  auto bad_sibling = set_board_placement(roots(), {"a", std::nullopt, "a0", {{"", "a1"}}});
  ASSERT_FALSE(bad_sibling.ok());
  EXPECT_NE(bad_sibling.message().find("sibling board"), std::string::npos)
      << bad_sibling.message();
  // One comparison covers all the refused requests above: had one of them written anything, the
  // bytes would differ.
  EXPECT_EQ(slurp(boards_json()), before);
}

TEST_F(PlacementTest, AtMost2000Siblings) {
  auto keys = board_order::initial_sort_keys(2001).value();
  std::vector<board_order::KeyAssignment> siblings;
  // Makes s0 to s2000, one more than the limit. None of them is in the seeded list.
  for (std::size_t i = 0; i < 2001; ++i) siblings.emplace_back("s" + std::to_string(i), keys[i]);
  seed({keyed("a", "a0")});

  PlacementRequest too_many{"a", std::nullopt, "a0", siblings};
  EXPECT_EQ(set_board_placement(roots(), too_many).message(),
            "A placement may carry at most 2000 sibling sort key(s); got 2001");
  // Dropping s2000 leaves exactly 2000, which is accepted: the limit is inclusive and the moved
  // board's own key does not count towards it.
  siblings.pop_back();
  PlacementRequest most{"a", std::nullopt, "a0", siblings};
  auto r = set_board_placement(roots(), most);
  EXPECT_TRUE(r.ok()) << r.message();
}

TEST_F(PlacementTest, ASiblingOfAnotherOwnerRefusesTheWholeRequest) {
  user = "u1";
  seed({keyed("a", "a0", "u1"), keyed("b", "a1", "u2")});
  // copy_file does not create parent folders, so the user's folder has to exist first.
  fs::create_directories(app_dir / "users" / "u1" / "boards");
  fs::copy_file(boards_json(), app_dir / "users" / "u1" / "boards.json");
  auto r = set_board_placement(roots(), {"a", std::nullopt, "a2", {{"b", "a3"}}});
  EXPECT_EQ(r.message(),
            "Board b is owned by someone else; only its owner may change where it sits in the list");
  // Read from u1's own folder, because list() reads the file that seed() wrote, not this copy.
  auto l = model::from_text<model::BoardList>(slurp(app_dir / "users" / "u1" / "boards.json")).value();
  // Board a belongs to u1 and its new key a2 was acceptable, but it stays at a0: one refused
  // sibling stops the moved board's change as well.
  EXPECT_EQ(find_board_entry(l.boards, "a")->sortKey, "a0");
}

}  // namespace
