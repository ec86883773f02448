// Boards whose cloud board is gone: never found against an unproven
// listing, purged only when another account owns them, auto-deleted only
// when they cannot hold work that was never uploaded.
#include <gtest/gtest.h>

#include "cloud/sync/pull/orphans.h"
#include "storage/boards_list_file.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza;
using namespace quenza::cloud::sync;

namespace {

// Builds a board that is linked to the cloud. The cloud id is always "c-" plus the local id, so a
// test can write either one without looking it up. By default it is synced and has no owner.
model::Board cloud_board(const std::string& id, bool synced = true,
                         std::optional<std::string> owner = std::nullopt) {
  model::Board b = board(id);
  b.cloudId = "c-" + id;
  b.synced = synced;
  b.userId = std::move(owner);
  return b;
}

TEST(Orphans, FoundOnlyAgainstACompleteListing) {
  std::vector<model::Board> boards = {cloud_board("live"), cloud_board("gone"), board("local")};
  std::set<std::string> ids = {"c-live"};
  // "gone" is missing from the listing here too, but an incomplete listing proves nothing, so no
  // board is called orphaned.
  EXPECT_TRUE(find_orphaned_boards(boards, ids, false).empty());
  auto found = find_orphaned_boards(boards, ids, true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].boardId, "gone");
  EXPECT_EQ(found[0].cloudId, "c-gone");
  // A complete listing may be empty, and then both cloud boards are orphans. "local" has no cloud
  // id and so is never one.
  EXPECT_EQ(find_orphaned_boards(boards, {}, true).size(), 2u);
}

// One of seven orphans may be deleted. The others stay because they are unsynced, quarantined,
// detached, named by a pending operation, or not in the board list at all, where nothing shows
// whether they hold work.
TEST(Orphans, BoardsThatMayHoldWorkAreKept) {
  std::vector<model::Board> listed = {cloud_board("plain"),  cloud_board("dirty", false),
                                      cloud_board("aside"),  cloud_board("detached"),
                                      cloud_board("queued"), cloud_board("queued-cloud")};
  std::vector<OrphanedBoard> orphans;
  for (const auto& b : listed) orphans.push_back({b.id, b.name, *b.cloudId});
  orphans.push_back({"unlisted", "U", "c-u"});
  storage::SyncState state;
  state.quarantinedBoardIds = {"aside"};
  state.cloudDetachedBoardIds = {"detached"};
  // A pending operation can name its board in two ways. The first carries the local id "queued" in
  // its last field; the second leaves that empty and gives the cloud id as its target, so both ids
  // have to be checked.
  state.pendingOperations = {{"delete", "board", "x", "t", "queued"},
                             {"update", "board", "c-queued-cloud", "t", std::nullopt}};
  auto split = partition_orphans_for_auto_delete(listed, orphans, state);
  ASSERT_EQ(split.to_delete.size(), 1u);
  EXPECT_EQ(split.to_delete[0].boardId, "plain");
  EXPECT_EQ(split.keep.size(), 6u);
  // Without a board list even "plain" cannot be shown to be synced, so nothing is deleted.
  EXPECT_TRUE(partition_orphans_for_auto_delete({}, orphans, state).to_delete.empty());
}

// A conflict needs both conditions: the board is among the kept orphans and it is unsynced.
// "plain" fails the second and "other-edit" the first, which leaves "edited".
TEST(Orphans, AKeptOrphanWithEditsNeverUploadedIsADeletedRemotelyConflict) {
  model::Board edited = cloud_board("edited", false);
  edited.name = "Edited here";
  edited.syncVersion = 4;
  edited.updatedAt = "2026-12-01T10:00:00+00:00";
  std::vector<model::Board> boards = {cloud_board("plain"), edited, cloud_board("other-edit", false)};
  // "other-edit" is not among the kept orphans (its cloud board is live).
  std::vector<OrphanedBoard> kept = {{"plain", "plain", "c-plain", {}}, {"edited", "Edited here", "c-edited", {}}};
  auto conflicts = deleted_remotely_conflicts(boards, kept);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].boardId, "edited");
  EXPECT_EQ(conflicts[0].type, "deleted_remotely");
  EXPECT_EQ(conflicts[0].boardName, "Edited here");
  EXPECT_EQ(conflicts[0].localVersion, 4);
  // With the cloud board gone there is no remote version to give, and -1 marks that. The local
  // version and time come from the listed board.
  EXPECT_EQ(conflicts[0].remoteVersion, -1);
  EXPECT_EQ(conflicts[0].localModifiedAt, "2026-12-01T10:00:00+00:00");
  EXPECT_TRUE(conflicts[0].detectedAt.has_value());
  EXPECT_FALSE(conflicts[0].conflictCopyId.has_value());
}

// The owner is read from the listed board, and only a different owner makes an orphan revoked.
// "nobody" has no owner and stays with the ordinary orphans.
TEST(Orphans, RevokedAreTheBoardsOfOtherAccounts) {
  std::vector<model::Board> boards = {cloud_board("mine", true, "me"),
                                      cloud_board("shared", true, "other"),
                                      cloud_board("nobody")};
  std::vector<OrphanedBoard> orphans = {{"mine", "", "c"}, {"shared", "", "c"}, {"nobody", "", "c"}};
  auto split = split_revoked_orphans(boards, orphans, std::string("me"));
  ASSERT_EQ(split.revoked.size(), 1u);
  EXPECT_EQ(split.revoked[0].boardId, "shared");
  EXPECT_EQ(split.orphans.size(), 2u);
  // When the current account is unknown, "shared" cannot be shown to belong to someone else, so
  // nothing is revoked.
  EXPECT_TRUE(split_revoked_orphans(boards, orphans, std::nullopt).revoked.empty());
}

class OrphanFiles : public StorageTest {};

TEST_F(OrphanFiles, AutoDeleteWritesTheListFirstAndSkipsBadIds) {
  auto r = roots();
  fs::create_directories(boards_dir());
  model::BoardList start = storage::default_board_list();
  start.boards = {cloud_board("gone"), cloud_board("missing-file"), cloud_board("keep")};
  ASSERT_TRUE(storage::save_boards_list(r, start).ok());
  spit(board_path("gone"), "{}");
  // Here base is the list as it stands on disk and ours is the copy being worked on. The call
  // needs both to write its removals.
  model::BoardList base = storage::load_boards_list(r).value();
  model::BoardList ours = storage::clone_board_list(base);
  // This board exists only in ours, never in the saved list. Finding it on disk afterwards shows
  // that the call saved ours along with the removals.
  ours.boards.push_back(cloud_board("bad/id"));
  std::vector<OrphanedBoard> to_delete = {
      {"gone", "G", "c-gone"}, {"missing-file", "M", "c-m"}, {"bad/id", "B", "c-b"}};
  auto n = auto_delete_orphans(r, boards_dir(), base, ours, to_delete);
  ASSERT_TRUE(n.ok()) << n.message();
  // "missing-file" counts as deleted although it never had a file: leaving the list is what
  // counts, and an absent file is no failure. Only the id with a slash is refused.
  EXPECT_EQ(*n, 2u);
  EXPECT_FALSE(fs::exists(board_path("gone")));
  auto listed = storage::load_boards_list(r).value();
  std::set<std::string> ids;
  for (const auto& b : listed.boards) ids.insert(b.id);
  EXPECT_EQ(ids, (std::set<std::string>{"keep", "bad/id"}));  // the refused id stays listed
  EXPECT_TRUE(std::any_of(ours.boards.begin(), ours.boards.end(),
                          [](const auto& b) { return b.id == "bad/id"; }));
}

TEST_F(OrphanFiles, RevokedBoardsLeaveTheListThenTheDisk) {
  // The account is set before the roots are taken, because the data root used below is the one for
  // the current user.
  user = "me";
  auto r = roots();
  auto root = r.current_data_root().value();
  fs::create_directories(root / "boards");
  model::BoardList start = storage::default_board_list();
  start.boards = {cloud_board("shared", true, "other"), cloud_board("mine", true, "me")};
  ASSERT_TRUE(storage::save_boards_list(r, start).ok());
  spit(root / "boards" / "board-shared.json", "{}");
  model::BoardList base = storage::load_boards_list(r).value();
  model::BoardList ours = storage::clone_board_list(base);
  // The boards to purge are handed over already chosen, so "mine" stays simply because it is not
  // among them.
  auto summary = purge_revoked_boards(r, base, ours, {{"shared", "S", "c-shared"}});
  ASSERT_TRUE(summary.ok()) << summary.message();
  EXPECT_EQ(summary->purged, 1u);
  EXPECT_FALSE(fs::exists(root / "boards" / "board-shared.json"));
  auto listed = storage::load_boards_list(r).value();
  ASSERT_EQ(listed.boards.size(), 1u);
  EXPECT_EQ(listed.boards[0].id, "mine");
}

TEST_F(OrphanFiles, NewestSetAsideFileIsNamed) {
  fs::create_directories(boards_dir());
  spit(boards_dir() / "board-q.json.corrupt-100", "");
  spit(boards_dir() / "board-q.json.corrupt-200", "");
  // This file has the highest number and is written last, so matching on "board-q" alone would
  // pick it. The id must be followed directly by ".json".
  spit(boards_dir() / "board-qq.json.corrupt-900", "");
  std::vector<OrphanedBoard> orphans = {{"q", "Q", "c"}, {"p", "P", "c"}};
  attach_set_aside_file_names(orphans, {"q"}, boards_dir());
  EXPECT_EQ(orphans[0].quarantinedFile, "board-q.json.corrupt-200");
  // "p" is not among the quarantined ids and has no set-aside file, so its field stays empty.
  EXPECT_FALSE(orphans[1].quarantinedFile);
}

}  // namespace
