// The pull against the local backend: boards made in the cloud through its
// REST interface arrive on a device with their elements, pictures, names,
// folders and order; both sides' changes survive; and after a fault the
// next pull finishes the job without losing local work or moving the
// watermark past a board that was not stored.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app/register_handlers.h"
#include "cloud/client/account_requests.h"
#include "cloud/client/paged_listing.h"
#include "cloud/sync/pull/board_pull.h"
#include "cloud/sync/pull/listing_edge.h"
#include "dispatch_fakes.h"
#include "pull_support.h"
#include "offline_queue/connectivity.h"
#include "storage/board_sync_lock.h"

namespace quenza::cloud::testing {
namespace {

using sync::SyncResult;

// Sharing a board names the reader by email while the other calls take an account, so a test that
// shares needs both. The email is kept here at sign-up.
struct Person {
  Account account;
  std::string email;
};

// The email is built before the return because the sign-up and the returned struct both need it.
// The unique suffix keeps two people made with the same `who` from asking for the same address.
Person new_person(const std::string& who) {
  std::string email = who + "-" + unique_suffix() + "@example.com";
  return {backend().sign_up(email), email};
}

// An element that is not a note gives a fixed text instead of a null access, so a comparison fails
// with a readable value. An index past the end throws from at(), which also fails the test.
std::string note_content(const model::BoardData& data, std::size_t i) {
  const auto* n = std::get_if<model::NoteElement>(&data.elements.at(i).data);
  return n ? n->content : "(not a note)";
}

// For "x/y/sky.png" this gives "sky.png". Without a slash rfind returns npos, npos + 1 wraps to 0,
// and the whole path comes back.
std::string last_segment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(Pull, FirstPullBringsEveryBoardWithItsElementsPicturesFolderAndOrder) {
  Account a = new_account("first");
  std::string s = unique_suffix();
  // The folder is created before b1, which names it as parent. The three sort keys differ, so each
  // entry's key can be told from the others when it is checked on the device.
  std::string f = "f-" + s, b1 = "b1-" + s, b2 = "b2-" + s;
  create_board(a, {f, "Folder", std::nullopt, "a1"});
  create_board(a, {b1, "Moodboard", f, "a0"});
  create_board(a, {b2, "Second", std::nullopt, "a2"});
  std::string pic = picture_bytes(30'000, 1);
  std::string path = upload_picture(a, b1, "sky.png", pic);
  // The picture was uploaded for b1, but b2's image row names the same path. Two boards therefore
  // refer to one local file, and that file is compared byte for byte below.
  add_elements(a, {note_row(b1, "n1", 0, "first words"), note_row(b1, "n2", 1, "second words"),
                   image_row(b1, "i1", 2, path), image_row(b2, "i2", 0, path)});

  Device d(a);
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  auto list = d.list();
  for (const std::string& id : {f, b1, b2}) {
    const model::Board* e = d.entry(list, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_TRUE(e->synced) << id;
    EXPECT_EQ(e->cloudId, id);
    EXPECT_EQ(e->userId, a.user_id);
  }
  EXPECT_EQ(d.entry(list, b1)->parentId, f);
  EXPECT_EQ(d.entry(list, b1)->sortKey, "a0");
  EXPECT_EQ(d.entry(list, b2)->sortKey, "a2");
  auto data = d.board(b1);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->elements.size(), 3u);
  EXPECT_EQ(note_content(*data, 0), "first words");
  EXPECT_EQ(note_content(*data, 1), "second words");
  EXPECT_GE(data->board.syncVersion, 1);
  // The picture is stored once under the name the page looks for.
  EXPECT_TRUE(read_file(d.images_dir() / last_segment(path)) == pic);
  EXPECT_TRUE(d.state().lastPullWatermark.has_value());
  auto events = d.events();
  // The total of 3 counts the folder along with the two boards, because a folder is a board row
  // too. This is the opening event, sent with nothing done yet.
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "sync-progress {\"phase\":\"download\",\"current\":0,\"total\":3}"),
            events.end())
      << ::testing::PrintToString(events);
  // One more for each board as it is done.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("\"phase\":\"download\"") != std::string::npos; }),
            4);

  // Nothing changed: nothing is downloaded again, the files stay as they are.
  auto before = read_file(d.boards_dir() / ("board-" + b1 + ".json"));
  // Read just before the second pull. An equal count afterwards shows that an idle pull sends no
  // progress event at all, not even the opening one with current 0.
  std::size_t events_before = d.events().size();
  SyncResult again = d.pull_ok();
  EXPECT_TRUE(again.errors.empty());
  EXPECT_TRUE(again.conflicts.empty());
  EXPECT_EQ(read_file(d.boards_dir() / ("board-" + b1 + ".json")), before);
  EXPECT_EQ(d.events().size(), events_before);
}

TEST(Pull, RenamesMovesOrderAndContentChangesArrive) {
  Account a = new_account("changes");
  std::string s = unique_suffix();
  std::string f = "f-" + s, b1 = "b1-" + s, b2 = "b2-" + s, b3 = "b3-" + s;
  create_board(a, {f, "Folder", std::nullopt, "a0"});
  create_board(a, {b1, "One", std::nullopt, "a1"});
  create_board(a, {b2, "Two", std::nullopt, "a2"});
  create_board(a, {b3, "Three", std::nullopt, "a3"});
  add_elements(a, {note_row(b1, "n1", 0, "one")});
  Device d(a);
  d.pull_ok();

  // In plain character order "a0V" falls between "a0" and "a1", so the board moves from behind b1
  // to in front of it without any other row being rewritten. The name and the key change in one
  // patch.
  patch_board(a, b2, {{"name", "Two renamed"}, {"sort_key", "a0V"}});
  patch_board(a, b3, {{"parent_id", f}});
  add_elements(a, {note_row(b1, "n2", 1, "added in the cloud")});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));

  // Names and parents are stored twice, in the list entry and in the board's own file. Both are
  // checked, since a pull that updated one alone would leave the two disagreeing.
  auto list = d.list();
  EXPECT_EQ(d.entry(list, b2)->name, "Two renamed");
  EXPECT_EQ(d.board(b2)->board.name, "Two renamed");
  EXPECT_EQ(d.entry(list, b2)->sortKey, "a0V");
  EXPECT_EQ(d.entry(list, b3)->parentId, f);
  EXPECT_EQ(d.board(b3)->board.parentId, f);
  auto one = d.board(b1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->elements.size(), 2u);
  EXPECT_EQ(note_content(*one, 1), "added in the cloud");
  // The entry and the file must carry the same version. An entry ahead of its file would make an
  // old board look current, and the missing content would not be fetched again.
  EXPECT_EQ(d.entry(list, b1)->syncVersion, one->board.syncVersion);
  EXPECT_TRUE(d.entry(list, b1)->synced);
  // The list shows the cloud's order: b2's new key puts it before b1.
  auto pos = [&](const std::string& id) {
    // Gives the index in the list. An id that is not listed gives the list's size, which is behind
    // each real position, so a missing b2 would fail the comparison below.
    return std::find_if(list.boards.begin(), list.boards.end(), [&](const auto& b) { return b.id == id; }) -
           list.boards.begin();
  };
  EXPECT_LT(pos(b2), pos(b1));
}

TEST(Pull, BoardChangedOnBothSidesKeepsBothAsAConflictCopy) {
  Account a = new_account("conflict");
  std::string b = "b-" + unique_suffix();
  create_board(a, {b, "Shared work", std::nullopt, "a0"});
  add_elements(a, {note_row(b, "n1", 0, "cloud words")});
  Device d(a);
  d.pull_ok();

  // The local edit and the cloud row both come after the first pull, so neither side has seen the
  // other's change. That is what makes this a conflict rather than a plain update in one
  // direction.
  d.edit_locally(b, "my local words");
  add_elements(a, {note_row(b, "n2", 1, "more cloud words")});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  ASSERT_EQ(r.conflicts.size(), 1u);
  EXPECT_EQ(r.conflicts[0].type, "both_modified");
  EXPECT_EQ(r.conflicts[0].resolution, "keep_both");

  auto list = d.list();
  // The pull picks the copy's id, so the test can find it by name alone. The pointer refers into
  // `list`, which has to stay alive and unchanged as long as `copy` is used.
  const model::Board* copy = nullptr;
  for (const auto& e : list.boards)
    if (e.name == "Shared work (Conflict Copy)") copy = &e;
  ASSERT_NE(copy, nullptr);
  // The copy exists on this device alone. Marked as synced, it would claim that the cloud already
  // holds the local words.
  EXPECT_FALSE(copy->synced);
  auto kept = d.board(copy->id);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->elements.size(), 1u);
  EXPECT_EQ(note_content(*kept, 0), "my local words");

  // The original id goes to the cloud's version, with both cloud notes in their order, and counts
  // as synced again. The local words live on in the copy, not here.
  auto cloud = d.board(b);
  ASSERT_TRUE(cloud);
  ASSERT_EQ(cloud->elements.size(), 2u);
  EXPECT_EQ(note_content(*cloud, 0), "cloud words");
  EXPECT_TRUE(d.entry(list, b)->synced);
}

TEST(Pull, BoardsGoneFromTheCloudAreReportedAndDeletedOnlyWhenAllowedAndSafe) {
  Account a = new_account("orphans");
  std::string s = unique_suffix();
  // Three cases: a board without local changes, one with an edit that was not uploaded, and one
  // that stays in the cloud. The last also keeps the listing from coming back empty, which would
  // be taken for a failed read.
  std::string clean = "clean-" + s, edited = "edited-" + s, live = "live-" + s;
  create_board(a, {clean, "Clean", std::nullopt, "a0"});
  create_board(a, {edited, "Edited", std::nullopt, "a1"});
  create_board(a, {live, "Live", std::nullopt, "a2"});
  add_elements(a, {note_row(edited, "n1", 0, "cloud")});
  Device d(a);
  d.pull_ok();
  d.edit_locally(edited, "never uploaded");
  // Deleting in the cloud means setting deleted_at on the row. The pull then has to notice that a
  // board it holds is absent from the cloud's live boards.
  for (const auto& id : {clean, edited}) patch_board(a, id, {{"deleted_at", "2026-01-01T00:00:00+00:00"}});

  // With automatic deletion off, both boards are merely reported. The entry and the file of the
  // unedited one are checked, as it is the one that will go once the setting is on.
  SyncResult reported = d.pull_ok();
  ASSERT_EQ(reported.orphanedBoards.size(), 2u);
  EXPECT_FALSE(reported.autoDeleteOrphanedBoardsEnabled);
  EXPECT_TRUE(reported.autoDeletedBoards.empty());
  EXPECT_NE(d.entry(d.list(), clean), nullptr);
  EXPECT_TRUE(d.board(clean));

  // The setting is part of the stored sync state, so it takes effect at the next pull. The two
  // boards are still gone from the cloud and are judged again, this time with deletion allowed.
  d.change_state([](storage::SyncState& st) { st.autoDeleteOrphanedBoards = true; });
  SyncResult deleted = d.pull_ok();
  EXPECT_TRUE(deleted.autoDeleteOrphanedBoardsEnabled);
  // The two orphans now part ways: the unedited board moves to the deleted list, while the edited
  // one is still reported as an orphan. A board appears in one of the two lists, not in both.
  ASSERT_EQ(deleted.autoDeletedBoards.size(), 1u);
  EXPECT_EQ(deleted.autoDeletedBoards[0].boardId, clean);
  ASSERT_EQ(deleted.orphanedBoards.size(), 1u);
  EXPECT_EQ(deleted.orphanedBoards[0].boardId, edited);
  auto list = d.list();
  EXPECT_EQ(d.entry(list, clean), nullptr);
  EXPECT_FALSE(fs::exists(d.boards_dir() / ("board-" + clean + ".json")));
  // The board holding work never uploaded stays, with that work.
  ASSERT_NE(d.entry(list, edited), nullptr);
  EXPECT_EQ(note_content(*d.board(edited), 0), "never uploaded");
  EXPECT_NE(d.entry(list, live), nullptr);
}

TEST(Pull, SharedBoardWhoseShareIsRevokedIsPurged) {
  Person owner = new_person("sharer");
  Person reader = new_person("reader");
  std::string b = "shared-" + unique_suffix();
  create_board(owner.account, {b, "Their board", std::nullopt, "a0"});
  add_elements(owner.account, {note_row(b, "n1", 0, "theirs")});
  auto made = call_function(owner.account, "manage-board-shares",
                            {{"action", "create"}, {"board_id", b}, {"email", reader.email}, {"access_level", "view"}});
  // The share's own id is needed later to revoke it, and it is known only from the answer to the
  // create call.
  std::string share_id(json::parse(made.body).at("data").at("id").as_string());
  // The reader's own board keeps the listing from coming back empty, which
  // would be taken for a failed read rather than a revoked share.
  std::string own = "own-" + unique_suffix();
  create_board(reader.account, {own, "Mine", std::nullopt, "a0"});

  Device d(reader.account);
  SyncResult first = d.pull_ok();
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(error_items(first));
  auto listed = d.list();
  const model::Board* e = d.entry(listed, b);
  ASSERT_NE(e, nullptr);
  // The entry on the reader's device carries the owner's user id, not the reader's. This is what
  // sets a shared board apart from the reader's own.
  EXPECT_EQ(e->userId, owner.account.user_id);
  ASSERT_TRUE(d.board(b));

  call_function(owner.account, "manage-board-shares", {{"action", "delete"}, {"share_id", share_id}});
  SyncResult r = d.pull_ok();
  // A shared board that drops out of the listing is reported as revoked, not as an orphan. It is
  // removed without the automatic deletion setting, which this test does not turn on, and the
  // reader's own board stays.
  ASSERT_EQ(r.revokedBoards.size(), 1u);
  EXPECT_EQ(r.revokedBoards[0].boardId, b);
  EXPECT_TRUE(r.orphanedBoards.empty());
  EXPECT_EQ(d.entry(d.list(), b), nullptr);
  EXPECT_FALSE(fs::exists(d.boards_dir() / ("board-" + b + ".json")));
  EXPECT_NE(d.entry(d.list(), own), nullptr);
}

TEST(Pull, UnparseableLocalFileIsSetAsideAndReplacedByTheCloudCopy) {
  Account a = new_account("unreadable");
  std::string b = "b-" + unique_suffix();
  create_board(a, {b, "Board", std::nullopt, "a0"});
  add_elements(a, {note_row(b, "n1", 0, "cloud")});
  Device d(a);
  d.pull_ok();
  fs::path file = d.boards_dir() / ("board-" + b + ".json");
  { std::ofstream(file, std::ios::trunc) << "{ this is no board"; }
  // Gives the cloud a newer version than the device took in, so the next pull has a reason to
  // write over the damaged file. Its text also tells the newer copy from the first one.
  add_elements(a, {note_row(b, "n2", 1, "newer cloud")});

  // First pull: the file is left as it is, and the board fails.
  SyncResult first = d.pull_ok();
  ASSERT_EQ(first.errors.size(), 1u) << ::testing::PrintToString(error_items(first));
  EXPECT_EQ(first.errors[0].itemId, b);
  EXPECT_EQ(read_file(file), "{ this is no board");
  // Second pull running: set aside, kept under another name.
  SyncResult second = d.pull_ok();
  ASSERT_EQ(second.quarantinedBoardFiles.size(), 1u);
  fs::path aside = second.quarantinedBoardFiles[0].quarantinedFile;
  EXPECT_EQ(read_file(aside), "{ this is no board");
  // And the cloud copy takes its place.
  d.pull_ok();
  auto data = d.board(b);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->elements.size(), 2u);
  EXPECT_EQ(note_content(*data, 1), "newer cloud");
  // Replacing the board must not take the set-aside file with it, since that file may be the last
  // trace of local work.
  EXPECT_TRUE(fs::exists(aside));
}

// ---- faults ----------------------------------------------------------------

// A proxy in front of the backend; the pull of a device pointed at it.
struct Proxy {
  Child child;
  // The argument list is built in a lambda called on the spot because `child` is set up in the
  // initializer list, where the fixed arguments and the caller's options have to be joined first.
  // The lambda captures by reference, which is fine as it has finished before the constructor
  // returns.
  explicit Proxy(std::vector<std::string> options)
      : child(
            [&] {
              std::vector<std::string> argv{"python3",
                                            std::string(QUENZA_SOURCE_DIR) + "/tests/tools/cloud_fault_proxy.py",
                                            "--backend", backend().url()};
              argv.insert(argv.end(), options.begin(), options.end());
              return argv;
            }(),
            {}, true) {}
  // The address is what the child process reports as its line, so no port is fixed in the tests.
  std::string url() const { return child.line(); }
};

TEST(PullFaults, OneBoardFailingOnEveryPullHoldsTheWatermarkUntilItArrives) {
  Account a = new_account("twenty");
  std::string s = unique_suffix();
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("t" + std::to_string(i) + "-" + s);
    create_board(a, {ids.back(), "Board " + std::to_string(i), std::nullopt, std::nullopt});
    add_elements(a, {note_row(ids.back(), "n1", 0, "text " + std::to_string(i))});
  }
  // The board with index 7 holds the note "text 7", which is what the last check looks for once
  // the board arrives.
  std::string failing = ids[7];
  Device d(a);
  // The pattern matches one board's elements request. The question mark and the dot are escaped to
  // stand for themselves, and the closing & ends the id, so a longer id starting the same way
  // would not match. Listings and the other 19 boards pass through.
  Proxy proxy({"--fail-path", "elements\\?board_id=eq\\." + failing + "&"});
  d.use_backend(proxy.url());
  // An unreadable local file counts as stalled at the third pull. Eleven rounds go well past that,
  // to show that a server failure is not given up on in the same way: each round still reports one
  // error and no stalled board.
  for (int pull = 1; pull <= 11; ++pull) {
    SCOPED_TRACE("pull " + std::to_string(pull));
    SyncResult r = d.pull_ok();
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(error_items(r));
    EXPECT_EQ(r.errors[0].itemId, failing);
    EXPECT_EQ(r.errors[0].code, "SERVER_UNAVAILABLE");
    EXPECT_TRUE(r.boardsWithStalledUpdates.empty());
    auto list = d.list();
    EXPECT_EQ(list.boards.size(), 19u);
    EXPECT_EQ(d.entry(list, failing), nullptr);
    EXPECT_FALSE(fs::exists(d.boards_dir() / ("board-" + failing + ".json")));
    // No pull has finished without errors yet, so there is still no watermark. Storing one here
    // would pass over the missing board, since its row does not change again in the cloud.
    EXPECT_FALSE(d.state().lastPullWatermark.has_value());
  }
  d.use_backend({});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  EXPECT_EQ(d.list().boards.size(), 20u);
  auto data = d.board(failing);
  ASSERT_TRUE(data);
  EXPECT_EQ(note_content(*data, 0), "text 7");
  EXPECT_TRUE(d.state().lastPullWatermark.has_value());
}

TEST(PullFaults, ChangedBoardThatCannotBeFetchedKeepsItsEntryAndIsOfferedAgain) {
  Account a = new_account("update-fails");
  std::string s = unique_suffix();
  std::string b = "u-" + s, other = "o-" + s;
  create_board(a, {b, "Board", std::nullopt, "a0"});
  create_board(a, {other, "Other", std::nullopt, "a1"});
  add_elements(a, {note_row(b, "n1", 0, "v1")});
  Device d(a);
  d.pull_ok();
  // The watermark and the version from the clean pull are the baseline. Both must stay exactly
  // there while the changed board cannot be fetched.
  auto mark = d.state().lastPullWatermark;
  int version = d.entry(d.list(), b)->syncVersion;
  add_elements(a, {note_row(b, "n2", 1, "v2")});

  Proxy proxy({"--fail-path", "elements\\?board_id=eq\\." + b + "&"});
  d.use_backend(proxy.url());
  // Four rounds, one more than the three after which an unreadable local file counts as stalled.
  // The failed download must still be an ordinary error on the fourth.
  for (int pull = 1; pull <= 4; ++pull) {
    SyncResult r = d.pull_ok();
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(error_items(r));
    EXPECT_EQ(r.errors[0].itemId, b);
    // Not taken as synced at the cloud's version: the board would never be
    // downloaded again.
    EXPECT_EQ(d.entry(d.list(), b)->syncVersion, version);
    EXPECT_EQ(d.board(b)->elements.size(), 1u);
    EXPECT_EQ(d.state().lastPullWatermark, mark);
  }
  d.use_backend({});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  EXPECT_EQ(d.board(b)->elements.size(), 2u);
  EXPECT_GT(d.entry(d.list(), b)->syncVersion, version);
}

TEST(PullFaults, ConflictingBoardThatCannotBeFetchedKeepsItsWorkAndIsCopiedOnceWhenItArrives) {
  Account a = new_account("conflict-fails");
  std::string b = "c-" + unique_suffix();
  create_board(a, {b, "Both sides", std::nullopt, "a0"});
  add_elements(a, {note_row(b, "n1", 0, "cloud v1")});
  Device d(a);
  d.pull_ok();
  d.edit_locally(b, "local work");
  add_elements(a, {note_row(b, "n2", 1, "cloud v2")});
  // Reads the list anew on each call, so the same lambda serves after each pull. Each comparison
  // adds 0 or 1 to the count.
  auto copies = [&] {
    std::size_t n = 0;
    for (const auto& e : d.list().boards) n += e.name == "Both sides (Conflict Copy)";
    return n;
  };
  {
    Proxy proxy({"--fail-path", "elements\\?board_id=eq\\." + b + "&"});
    d.use_backend(proxy.url());
    for (int pull = 1; pull <= 3; ++pull) {
      SyncResult r = d.pull_ok();
      ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(error_items(r));
      // No conflict is reported and no copy made while the cloud's version cannot be fetched,
      // because nothing is about to replace the local work. Copying at each attempt would leave
      // three copies after this loop.
      EXPECT_TRUE(r.conflicts.empty());
      EXPECT_EQ(copies(), 0u);
      EXPECT_EQ(note_content(*d.board(b), 0), "local work");
    }
  }
  d.use_backend({});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  EXPECT_EQ(r.conflicts.size(), 1u);
  EXPECT_EQ(copies(), 1u);
  // Counting files as well as entries catches a copy that was written to disk by a failed attempt
  // but not listed.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(d.boards_dir())) files += e.path().extension() == ".json";
  EXPECT_EQ(files, 2u);  // the board and its one copy
  EXPECT_EQ(d.board(b)->elements.size(), 2u);
}

TEST(PullFaults, RunEndingInAnErrorStillListsTheConflictCopiesItMade) {
  Account a = new_account("ends-badly");
  std::string s = unique_suffix();
  std::string b = "e-" + s, gone = "g-" + s;
  create_board(a, {b, "Edited twice", std::nullopt, "a0"});
  create_board(a, {gone, "Deleted soon", std::nullopt, "a1"});
  // The board needs a picture because the fault is placed in the picture step of its download.
  std::string path = upload_picture(a, b, "e.png", picture_bytes(5000, 3));
  add_elements(a, {note_row(b, "n1", 0, "cloud v1"), image_row(b, "i1", 1, path)});
  Device d(a);
  d.pull_ok();
  d.edit_locally(b, "local work");
  add_elements(a, {note_row(b, "n2", 2, "cloud v2")});
  patch_board(a, gone, {{"deleted_at", "2026-01-01T00:00:00+00:00"}});

  // The sync state turns unreadable while the boards download, so the
  // orphan phase that reads it again ends the run.
  fs::path state = d.root() / "sync-state.json";
  // The state as it stood before the failing run. It is put back at the end, so the last pull
  // starts from a readable file.
  std::string good = read_file(state);
  sync::PullContext ctx = d.context();
  // Replaces the picture step with one that first damages the state file and then does the real
  // work. The board's download can therefore still succeed and make its conflict copy before a
  // later phase stumbles over the file.
  ctx.pictures = [&](const CloudClient& c, const std::string& t, const fs::path& dir, const model::BoardData& data,
                     const std::vector<std::string>& refs) {
    std::ofstream(state, std::ios::trunc) << "{ not a sync state";
    return sync::fetch_board_pictures(c, t, dir, data, refs);
  };
  auto r = runtime::block_on(sync::run_guarded_pull(ctx));
  // The run as a whole fails, so there is no result that could name the conflict. The board list
  // is the one place left from which the user can learn of the copy.
  ASSERT_FALSE(r);
  bool listed = false;
  for (const auto& e : d.list().boards) {
    if (e.name != "Edited twice (Conflict Copy)") continue;
    listed = true;
    EXPECT_EQ(note_content(*d.board(e.id), 0), "local work");
  }
  EXPECT_TRUE(listed);
  { std::ofstream(state, std::ios::trunc) << good; }
  // Also shows that the run that ended in an error gave up its claim on syncing; otherwise this
  // pull would be refused as busy.
  EXPECT_TRUE(d.pull());
}

TEST(PullFaults, BackendGoingAwayMidPullLosesNothingAndTheNextPullFinishes) {
  Account a = new_account("stops");
  std::string s = unique_suffix();
  std::string mine = "mine-" + s;
  create_board(a, {mine, "Mine", std::nullopt, "a0"});
  add_elements(a, {note_row(mine, "n1", 0, "cloud")});
  Device d(a);
  d.pull_ok();
  d.edit_locally(mine, "local, not uploaded");
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back("s" + std::to_string(i) + "-" + s);
    create_board(a, {ids.back(), "Board " + std::to_string(i), std::nullopt, std::nullopt});
    add_elements(a, {note_row(ids.back(), "n1", 0, "text")});
  }
  auto mark = d.state().lastPullWatermark;
  {
    // The two listings and a few boards get through, then nothing does.
    Proxy proxy({"--stop-after", "7"});
    d.use_backend(proxy.url());
    auto r = d.pull();
    // Which request is cut off first is not fixed, so the run may end as a failure or return a
    // result. A result must then carry errors, and in both cases the watermark has to stay.
    if (r) {
      EXPECT_FALSE(r->errors.empty());
    }
    EXPECT_EQ(d.state().lastPullWatermark, mark);
  }
  d.use_backend({});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  auto list = d.list();
  for (const auto& id : ids) {
    EXPECT_NE(d.entry(list, id), nullptr) << id;
    EXPECT_TRUE(d.board(id)) << id;
  }
  // This board did not change in the cloud, so there is no conflict and no copy: the edit stays in
  // the original, which remains unsynced until it is uploaded.
  EXPECT_EQ(note_content(*d.board(mine), 0), "local, not uploaded");
  EXPECT_FALSE(d.entry(list, mine)->synced);
  EXPECT_NE(d.state().lastPullWatermark, mark);
}

TEST(PullFaults, PictureThatFailsKeepsItsBoardBackUntilItArrives) {
  Account a = new_account("picture");
  std::string b = "p-" + unique_suffix();
  create_board(a, {b, "Pictures", std::nullopt, "a0"});
  std::string pic = picture_bytes(20'000, 7);
  std::string path = upload_picture(a, b, "cloud.png", pic);
  add_elements(a, {image_row(b, "i1", 0, path)});
  Device d(a);
  backend().set_faults(json::array{json::object{
      {"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 503}}});
  SyncResult r = d.pull_ok();
  // Faults are cleared before the first ASSERT. A failing ASSERT leaves the test at once, and a
  // fault left on the backend would spoil whatever uses it next.
  backend().set_faults({});
  ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(error_items(r));
  EXPECT_EQ(r.errors[0].itemId, b);
  // The board's elements could be read, yet it is not listed without its picture. Together with
  // the missing watermark this makes the next pull bring both.
  EXPECT_EQ(d.entry(d.list(), b), nullptr);
  EXPECT_FALSE(d.state().lastPullWatermark.has_value());
  // No half-written picture is left behind.
  EXPECT_TRUE(!fs::exists(d.images_dir()) || fs::is_empty(d.images_dir()));

  SyncResult next = d.pull_ok();
  EXPECT_TRUE(next.errors.empty()) << ::testing::PrintToString(error_items(next));
  EXPECT_NE(d.entry(d.list(), b), nullptr);
  EXPECT_TRUE(read_file(d.images_dir() / last_segment(path)) == pic);
}

TEST(PullFaults, BoardFileThatCannotBeReadIsNeverReplacedStallsAfterThreePullsAndArrivesOnceReadable) {
  Account a = new_account("blocked");
  std::string s = unique_suffix();
  std::string b = "k-" + s, other = "o-" + s;
  create_board(a, {b, "Blocked", std::nullopt, "a0"});
  create_board(a, {other, "Other", std::nullopt, "a1"});
  add_elements(a, {note_row(b, "n1", 0, "v1")});
  Device d(a);
  d.pull_ok();
  fs::path file = d.boards_dir() / ("board-" + b + ".json");
  fs::remove(file);
  // A directory at the board file's path makes the read itself fail, unlike a file that opens but
  // holds bad content. Such content may be set aside; here nothing is known about what is there,
  // so it must be left in place. The file inside shows whether it was touched.
  fs::create_directory(file);  // something that is not a readable file
  fs::path inside = file / "keep.txt";
  { std::ofstream(inside) << "mine"; }
  add_elements(a, {note_row(b, "n2", 1, "v2")});
  auto mark = d.state().lastPullWatermark;

  // Pulls 1 and 2: an error for the board, the watermark held.
  for (int pull = 1; pull <= 2; ++pull) {
    SCOPED_TRACE("pull " + std::to_string(pull));
    SyncResult r = d.pull_ok();
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(error_items(r));
    EXPECT_EQ(r.errors[0].itemId, b);
    EXPECT_EQ(d.state().lastPullWatermark, mark);
  }
  // Pull 3: the board is reported as stalled and stops holding the others
  // back; its refresh is queued, so later pulls take the full list.
  patch_board(a, other, {{"name", "Other, renamed"}});
  SyncResult third = d.pull_ok();
  // On the third failure the board moves from the errors to the stalled list. The result has no
  // errors left, which lets the watermark go on.
  EXPECT_TRUE(third.errors.empty()) << ::testing::PrintToString(error_items(third));
  ASSERT_EQ(third.boardsWithStalledUpdates.size(), 1u);
  EXPECT_EQ(third.boardsWithStalledUpdates[0].boardId, b);
  EXPECT_EQ(d.entry(d.list(), other)->name, "Other, renamed");
  EXPECT_NE(d.state().lastPullWatermark, mark);
  // The watermark has now passed this board's last change, so a listing by watermark would not
  // offer it again. The queued refresh is what remembers that it is still behind.
  EXPECT_EQ(d.state().pendingBoardMetadataRefresh.count(b), 1u);
  EXPECT_EQ(read_file(inside), "mine");

  // Once the file is out of the way, the full-list pull brings the board.
  fs::remove_all(file);
  SyncResult next = d.pull_ok();
  EXPECT_TRUE(next.errors.empty()) << ::testing::PrintToString(error_items(next));
  ASSERT_TRUE(d.board(b));
  EXPECT_EQ(d.board(b)->elements.size(), 2u);
  EXPECT_TRUE(d.entry(d.list(), b)->synced);
}

TEST(PullFaults, PullKilledMidwayLosesNothingAndTheNextPullFinishes) {
  Account a = new_account("killed");
  std::string s = unique_suffix();
  std::string mine = "mine-" + s;
  create_board(a, {mine, "Mine", std::nullopt, "a0"});
  add_elements(a, {note_row(mine, "n1", 0, "cloud")});
  Device d(a);
  d.pull_ok();
  d.edit_locally(mine, "local, not uploaded");
  std::vector<std::string> ids;
  for (int i = 0; i < 15; ++i) {
    ids.push_back("kill" + std::to_string(i) + "-" + s);
    create_board(a, {ids.back(), "Board " + std::to_string(i), std::nullopt, std::nullopt});
    add_elements(a, {note_row(ids.back(), "n1", 0, "text " + std::to_string(i))});
  }
  add_elements(a, {note_row(mine, "n2", 1, "cloud, later")});  // a conflict on the way
  auto mark = d.state().lastPullWatermark;
  // Each board's elements take a while, so the kill lands among the downloads.
  backend().set_faults(json::array{json::object{
      {"path", "^/rest/v1/elements$"}, {"method", "GET"}, {"action", "delay"}, {"delayMs", 400}}});
  // The pull runs in a process of its own so that it can be killed outright. The child goes
  // straight to exec and starts as a fresh program instead of carrying on as a copy of the test.
  pid_t child = fork();
  if (child == 0) {
    // execl takes a variable number of arguments and stops at a null pointer. The cast makes sure
    // that a pointer is passed there, not an integer.
    execl(QUENZA_PULL_CHILD, QUENZA_PULL_CHILD, d.data_dir().c_str(), a.user_id.c_str(), a.access_token.c_str(),
          backend().url().c_str(), backend().key().c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit ends the child without running the test program's exit
    // handlers, and the parent then sees a normal exit instead of a signal, which fails the check
    // on the status.
    _exit(127);
  }
  // Starts at 1, the file from the first pull. The conflict copy can add one more, so a count of 5
  // means that at least three new boards have arrived. The wait gives up after 600 steps of 50 ms,
  // about 30 seconds.
  auto board_files = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(d.boards_dir())) n += e.path().extension() == ".json";
    return n;
  };
  // Waits until the child is among the downloads.
  for (int i = 0; i < 600 && board_files() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // SIGKILL cannot be caught, so the child gets no chance to tidy up or save anything. What is on
  // disk at this moment is all the next pull has to work with.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  backend().set_faults({});
  // Had the child finished first, the kill would do nothing and the checks below would pass
  // without testing an interrupted pull.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the pull ended before it was killed";
  EXPECT_EQ(d.state().lastPullWatermark, mark);

  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  auto list = d.list();
  for (const auto& id : ids) {
    EXPECT_NE(d.entry(list, id), nullptr) << id;
    EXPECT_TRUE(d.board(id)) << id;
  }
  // The local edit is somewhere in the list: the board itself or a copy.
  bool kept = false;
  for (const auto& b : list.boards) {
    auto data = d.board(b.id);
    // The kill may fall before or after this board's conflict was handled, so the edit is looked
    // for by its text and not by board id.
    if (data && !data->elements.empty() && note_content(*data, 0) == "local, not uploaded") kept = true;
  }
  EXPECT_TRUE(kept);
  EXPECT_NE(d.state().lastPullWatermark, mark);
}

TEST(PullFaults, ACopyMadeInsideADownloadIsListedBeforeTheOriginalTakesTheCloudVersion) {
  Account a = new_account("copy-listed");
  std::string s = unique_suffix();
  // Sorted first among the changed rows, so its download runs first.
  std::string mine = "a-listed-" + s;
  create_board(a, {mine, "Listed", std::nullopt, "a0"});
  add_elements(a, {note_row(mine, "n1", 0, "cloud")});
  Device d(a);
  d.pull_ok();
  // A save that landed after the pull read boards.json: the file holds an
  // edit the list entry does not know about yet, so the download task
  // itself makes the copy.
  auto data = d.board(mine);
  ASSERT_TRUE(data);
  // The edit goes straight into the board file and skips the list, so the entry still says synced
  // while the file does not. Going by the entry alone, the pull would see no conflict.
  data->board.synced = false;
  std::get<model::NoteElement>(data->elements[0].data).content = "saved during the pull";
  ASSERT_TRUE(storage::write_board_file(d.boards_dir(), *data));
  for (int i = 0; i < 8; ++i) {
    std::string id = "later" + std::to_string(i) + "-" + s;
    create_board(a, {id, "Later " + std::to_string(i), std::nullopt, std::nullopt});
    add_elements(a, {note_row(id, "n1", 0, "text")});
  }
  add_elements(a, {note_row(mine, "n2", 1, "cloud, later")});
  // The other boards' downloads keep the pull going long after the first.
  backend().set_faults(json::array{json::object{
      {"path", "^/rest/v1/elements$"}, {"method", "GET"}, {"action", "delay"}, {"delayMs", 500}}});
  pid_t child = fork();
  if (child == 0) {
    execl(QUENZA_PULL_CHILD, QUENZA_PULL_CHILD, d.data_dir().c_str(), a.user_id.c_str(), a.access_token.c_str(),
          backend().url().c_str(), backend().key().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed as soon as the original holds the cloud's version.
  for (int i = 0; i < 1000; ++i) {
    // The original has one note until the cloud's version, with two, replaces it. The file is read
    // every 5 ms, a small step against the 500 ms that each elements request takes, so the kill
    // comes soon after the switch.
    auto now = d.board(mine);
    if (now && now->elements.size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  backend().set_faults({});
  ASSERT_TRUE(WIFSIGNALED(status)) << "the pull ended before it was killed";
  // Separates the two ways to fail: if the wait ran out before the original was replaced, the
  // checks on the copy would say nothing about the order of the writes.
  ASSERT_EQ(d.board(mine)->elements.size(), 2u) << "the original took the cloud's version";

  // As the board list reads at the next start, before any pull.
  const model::Board* copy = nullptr;
  // Held in a variable because `copy` points into it and is used after the loop.
  auto list = d.list();
  for (const auto& b : list.boards)
    if (b.name == "Listed (Conflict Copy)") copy = &b;
  ASSERT_NE(copy, nullptr) << "the conflict copy is listed";
  auto kept = d.board(copy->id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(note_content(*kept, 0), "saved during the pull");
  // The killed pull had no later step in which to add an order key, so the key must have been
  // written together with the entry.
  EXPECT_TRUE(copy->sortKey.has_value());
}

// ---- the guard and the single-board pull ------------------------------------

TEST(PullGuard, RefusedWhileABoardIsClaimedAndFreeAgainAfterwards) {
  Account a = new_account("guard");
  Device d(a);
  {
    // The claimed board has nothing to do with this account: a claim on one board is enough to
    // refuse a full pull. The claim lasts until the end of the block.
    auto claim = storage::try_lock_board_sync("some-board");
    ASSERT_TRUE(claim);
    auto refused = d.pull();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), sync::kSyncBusy);
    // The refused pull must not leave the device marked as syncing, or later pulls would be
    // refused as well.
    EXPECT_FALSE(storage::global_sync_running());
  }
  EXPECT_TRUE(d.pull());
}

TEST(PullGuard, ThreeFailedPullsGoOfflineAndAPullThatAnswersComesBack) {
  Account a = new_account("offline");
  Device d(a, "http://127.0.0.1:9");  // nothing listens there
  // The failure count belongs to the process, not to the device object. Failures left over from
  // earlier tests would make the switch to offline come before the third one here.
  offline_queue::reset_connectivity_for_test();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(d.pull());
    // Still online after failures 1 and 2, offline after 3.
    EXPECT_EQ(offline_queue::connectivity_online(), i < 3) << "after failure " << i;
  }
  d.use_backend({});
  EXPECT_TRUE(d.pull());
  EXPECT_TRUE(offline_queue::connectivity_online());
  // The count goes back to zero along with the flag. Otherwise a single later failure would be
  // enough to go offline again.
  EXPECT_EQ(offline_queue::connectivity_failures(), 0u);
}

TEST(PullGuard, TheCommandAnswersTheRunsRefusalsAsItsFailure) {
  // Sends the command through the app's dispatcher, as the page would, and blocks until the answer
  // is recorded. A refusal has to reach the caller as an error answer, not as a successful result.
  auto call = [] {
    auto c = ::quenza::testing::Call::json("sync_from_cloud", "{}");
    EXPECT_TRUE(app::dispatch_command(c.request));
    return c.sink->wait();
  };
  set_access_token_source({});
  auto signed_out = call();
  EXPECT_EQ(signed_out.kind, ::quenza::testing::RecordedAnswer::error);
  EXPECT_NE(signed_out.text.find("Not authenticated. Please sign in."), std::string::npos) << signed_out.text;
  auto claim = storage::try_lock_board_sync("claimed-board");
  // There is still no token source at this point, so the busy answer shows that the claim is
  // checked before the sign-in.
  auto busy = call();
  EXPECT_EQ(busy.kind, ::quenza::testing::RecordedAnswer::error);
  EXPECT_NE(busy.text.find(sync::kSyncBusy), std::string::npos) << busy.text;
}

TEST(SingleBoardPull, WritesTheCloudVersionUnderTheLocalIdOrAnswersNothing) {
  Account a = new_account("single");
  std::string b = "one-" + unique_suffix();
  create_board(a, {b, "Single", std::nullopt, "a0"});
  add_elements(a, {note_row(b, "n1", 0, "v1")});
  Device d(a);
  d.pull_ok();
  add_elements(a, {note_row(b, "n2", 1, "v2")});
  auto client = backend().client();

  auto written = sync::pull_board_by_cloud_id(d.roots(), client, a.access_token, b);
  ASSERT_TRUE(written) << written.message();
  // The result has two layers. The outer one says whether the pull worked, the inner one whether
  // the cloud had such a board.
  ASSERT_TRUE(written->has_value());
  EXPECT_EQ(d.board(b)->elements.size(), 2u);
  EXPECT_EQ(d.entry(d.list(), b)->syncVersion, (*written)->board.syncVersion);

  // An unknown id is a successful pull with an empty inner value, so the caller can tell "not
  // there" from "could not ask".
  auto missing = sync::pull_board_by_cloud_id(d.roots(), client, a.access_token, "no-such-board");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // An id is used in the board's file name, so one with path parts is refused as a failure and not
  // answered as a missing board.
  auto invalid = sync::pull_board_by_cloud_id(d.roots(), client, a.access_token, "../x");
  EXPECT_FALSE(invalid);
}

TEST(Pull, AnIdlePullAsksForNoRowItAlreadyHoldsAndStillTakesEachNewChange) {
  Account a = new_account("idle");
  std::string s = unique_suffix();
  std::string b1 = "i1-" + s, b2 = "i2-" + s;
  create_board(a, {b1, "First", std::nullopt, "a0"});
  create_board(a, {b2, "Second", std::nullopt, "a1"});
  Device d(a);
  d.pull_ok();
  // The first pull runs without a watermark and stores one; the second is the first to run with
  // it. After both, the device is in the idle state that the checks below describe.
  d.pull_ok();
  auto client = backend().client();
  fs::path state = d.root() / "sync-state.json";
  // What the next pull asks for: the rows changed since the watermark,
  // without the versions this device took in (both boards were made within
  // the watermark's margin, so by the watermark alone both come back).
  auto watermark = d.state().lastPullWatermark;
  ASSERT_TRUE(watermark);
  auto by_watermark = list_cloud_boards(client, a.access_token, watermark);
  ASSERT_TRUE(by_watermark);
  EXPECT_EQ(by_watermark->size(), 2u);
  // The same listing with the filter for rows already held. The watermark alone gives two rows and
  // the filter brings that down to none.
  auto asked = list_cloud_boards(client, a.access_token, watermark, sync::held_rows_filter(state, watermark));
  ASSERT_TRUE(asked) << fmt_cloud_error(asked.error());
  EXPECT_TRUE(asked->empty()) << asked->size();

  // A change of a held board still comes, and is taken in.
  patch_board(a, b1, {{"name", "First, renamed"}});
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  // One item, not two: the renamed board has a version the device does not hold, while the
  // unchanged one is still filtered out. The pull after it takes in 0, as the new version is held
  // by then.
  EXPECT_EQ(r.itemsSynced, 1u);
  EXPECT_EQ(d.entry(d.list(), b1)->name, "First, renamed");
  EXPECT_EQ(d.pull_ok().itemsSynced, 0u);
  // Repeats the change on the other board, to show that skipping held rows does not wear off or
  // hide a board for good after several pulls.
  patch_board(a, b2, {{"name", "Second, renamed"}});
  EXPECT_EQ(d.pull_ok().itemsSynced, 1u);
  EXPECT_EQ(d.entry(d.list(), b2)->name, "Second, renamed");
}

TEST(SingleBoardPull, BringsTheBoardsPicturesWithItOrLeavesTheBoardBehindForThePull) {
  Account a = new_account("single-pic");
  std::string b = "sp-" + unique_suffix();
  create_board(a, {b, "Pasted into", std::nullopt, "a0"});
  Device d(a);
  d.pull_ok();
  auto client = backend().client();

  // A picture pasted into the empty board elsewhere: the notice's pull
  // brings the element and the picture it names.
  std::string pic = picture_bytes(9'600, 5);
  std::string path = upload_picture(a, b, "pasted.png", pic);
  add_elements(a, {image_row(b, "i1", 0, path)});
  auto written = sync::pull_board_by_cloud_id(d.roots(), client, a.access_token, b);
  ASSERT_TRUE(written) << written.message();
  ASSERT_TRUE(written->has_value());
  EXPECT_EQ(d.board(b)->elements.size(), 1u);
  EXPECT_TRUE(read_file(d.images_dir() / last_segment(path)) == pic);

  // A second picture whose download fails: the board is not written, so it
  // stays behind and the full pull brings board and picture together.
  std::string second = picture_bytes(4'000, 9);
  std::string second_path = upload_picture(a, b, "second.png", second);
  add_elements(a, {image_row(b, "i2", 1, second_path)});
  backend().set_faults(json::array{json::object{
      {"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 503}}});
  auto failed = sync::pull_board_by_cloud_id(d.roots(), client, a.access_token, b);
  backend().set_faults({});
  // A failure, not an empty answer: the board exists in the cloud but could not be brought in
  // complete. The local copy keeps its one element, so it is still behind and the full pull picks
  // it up.
  EXPECT_FALSE(failed);
  EXPECT_EQ(d.board(b)->elements.size(), 1u);
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  EXPECT_EQ(d.board(b)->elements.size(), 2u);
  EXPECT_TRUE(read_file(d.images_dir() / last_segment(second_path)) == second);
}

TEST(Pull, APictureABoardNamesButThisDeviceLacksArrivesAtTheNextPull) {
  Account a = new_account("lacking");
  std::string b = "l-" + unique_suffix();
  create_board(a, {b, "Named", std::nullopt, "a0"});
  std::string pic = picture_bytes(12'000, 4);
  std::string path = upload_picture(a, b, "named.png", pic);
  add_elements(a, {image_row(b, "i1", 0, path)});
  Device d(a);
  d.pull_ok();
  fs::path local = d.images_dir() / last_segment(path);
  ASSERT_TRUE(read_file(local) == pic);

  // The board is up to date here, but its picture is gone from the disk
  // (as a board written before its picture arrived would be).
  fs::remove(local);
  SyncResult r = d.pull_ok();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(error_items(r));
  EXPECT_TRUE(fs::exists(local) && read_file(local) == pic);

  // While it cannot be fetched the pull says so, and a later one brings it.
  fs::remove(local);
  backend().set_faults(json::array{json::object{
      {"path", "^/storage-s3/"}, {"method", "GET"}, {"action", "status"}, {"status", 503}}});
  SyncResult failing = d.pull_ok();
  backend().set_faults({});
  ASSERT_EQ(failing.errors.size(), 1u) << ::testing::PrintToString(error_items(failing));
  // The error names the board, although the board itself is up to date and what is missing is one
  // of its pictures.
  EXPECT_EQ(failing.errors[0].itemId, b);
  EXPECT_FALSE(fs::exists(local));
  // The failure must not be remembered as final: with the fault gone, the next pull looks for the
  // missing file again and fetches it.
  EXPECT_TRUE(d.pull_ok().errors.empty());
  EXPECT_TRUE(fs::exists(local) && read_file(local) == pic);
}

}  // namespace
}  // namespace quenza::cloud::testing
