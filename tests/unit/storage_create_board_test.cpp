// Creating boards, and many threads creating and saving at once without
// losing a board.
#include <atomic>
#include <set>
#include <thread>

#include "board_order/sort_keys.h"
#include "storage/boards_list_file.h"
#include "storage/create_board.h"
#include "storage/list_boards.h"
#include "storage/save_board.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

// Tests how a new board gets its name, sort key and file, and that parallel writers do not
// overwrite each other's entries. Creating a board writes both a board file and an entry in
// boards.json, and the new key follows from the siblings already listed there. The tests therefore
// compare the returned board with the list on disk.
class CreateBoardTest : public StorageTest {
 protected:
  model::BoardList list() { return model::from_text<model::BoardList>(slurp(boards_json())).value(); }
};

TEST_F(CreateBoardTest, NewBoardsGetIncreasingKeysAndKeepTheirName) {
  auto r = roots();
  auto first = create_board(r, {"  spaced  ", false});
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->name, "  spaced  ");
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(first->sortKey, "a0");
  EXPECT_EQ(first->placementPending, true);
  EXPECT_EQ(first->isTemplate, std::nullopt);
  EXPECT_EQ(first->createdAt.substr(first->createdAt.size() - 6), "+00:00");
  ASSERT_TRUE(fs::exists(board_path(first->id)));

  auto second = create_board(r, {"second", false});
  ASSERT_TRUE(second.ok());
  // The first board holds "a0", so the next key is "a1", which also puts the second board after it
  // in the file.
  EXPECT_EQ(second->sortKey, "a1");
  auto l = list();
  ASSERT_EQ(l.boards.size(), 2u);
  EXPECT_EQ(l.boards[0].id, first->id);
  EXPECT_EQ(l.boards[1].sortKey, "a1");
  EXPECT_EQ(l.boards[1].placementPending, true);

  auto tmpl = create_board(r, {"template", true});
  ASSERT_TRUE(tmpl.ok());
  EXPECT_EQ(tmpl->isTemplate, true);
  EXPECT_EQ(tmpl->sortKey, "a0") << "templates are ordered apart";
}

TEST_F(CreateBoardTest, KeylessSiblingsAreKeyedInTheSameWrite) {
  auto r = roots();
  // A plain save lists a board without a sort key. When the next board is created, both get one,
  // in the order of their ids and not of their saving: alpha "a0", zeta "a1". The new board
  // follows with "a2".
  ASSERT_TRUE(save_board(r, board_data("zeta")).ok());
  ASSERT_TRUE(save_board(r, board_data("alpha")).ok());
  auto made = create_board(r, {"new", false});
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->sortKey, "a2");
  auto l = list();
  EXPECT_EQ(find_board_entry(l.boards, "alpha")->sortKey, "a0");
  EXPECT_EQ(find_board_entry(l.boards, "zeta")->sortKey, "a1");
  // Keys handed out this way are marked as pending too, not just the new board's.
  EXPECT_EQ(find_board_entry(l.boards, "zeta")->placementPending, true);
}

TEST_F(CreateBoardTest, RefusedNameCreatesNothing) {
  auto r = roots();
  // A name of blanks counts as empty, although blanks around real text are kept as typed. The
  // refusal comes before boards.json is written.
  EXPECT_EQ(create_board(r, {" ", false}).message(), "Board name must be at least 1 character(s)");
  EXPECT_FALSE(fs::exists(boards_json()));
}

// Every read-modify-write of boards.json holds one lock: with many threads
// creating and saving at once, every board ends up listed exactly once, and
// the created ones with distinct keys.
TEST_F(CreateBoardTest, ConcurrentCreatesAndSavesLoseNothing) {
  auto r = roots();
  constexpr int kThreads = 8, kPerThread = 12;
  std::vector<std::thread> threads;
  std::mutex made_mutex;
  std::set<std::string> made;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Creating and saving alternate, shifted by the thread number, so both kinds of write can
        // meet. Each thread does 6 of each, which makes 96 boards in all.
        if ((i + t) % 2 == 0) {
          auto b = create_board(r, {"c" + std::to_string(t) + "-" + std::to_string(i), false});
          if (!b.ok()) {
            failures++;
            continue;
          }
          // Taken only after create_board returns, so the test's own mutex does not put the
          // storage calls in line.
          std::lock_guard lock(made_mutex);
          made.insert(b->id);
        } else {
          std::string id = "s" + std::to_string(t) + "-" + std::to_string(i);
          // The result is counted, and the id is noted even on a failure, which would then also
          // show up as a missing board.
          if (!save_board(r, board_data(id, {note("n")})).ok()) failures++;
          std::lock_guard lock(made_mutex);
          made.insert(id);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  auto listed = list_boards(r);
  ASSERT_TRUE(listed.ok());
  std::set<std::string> ids, keys;
  int keyed = 0;
  for (const auto& b : *listed) {
    EXPECT_TRUE(ids.insert(b.id).second) << "listed twice: " << b.id;
    // How many boards have a key depends on timing, since a saved board gets one only when a later
    // create finds it. The test therefore compares the number of distinct keys with the number of
    // keyed boards.
    if (b.sortKey) {
      keyed++;
      keys.insert(*b.sortKey);
      EXPECT_TRUE(quenza::board_order::is_valid_sort_key(*b.sortKey));
    }
  }
  EXPECT_EQ(ids, made);
  EXPECT_EQ(static_cast<int>(keys.size()), keyed) << "no two boards share a key";
  for (const auto& id : made) EXPECT_TRUE(fs::exists(board_path(id))) << id;
}
