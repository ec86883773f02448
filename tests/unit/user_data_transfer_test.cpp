// Moving boards between two data roots: conflicts, shared images, moves
// across devices, the undo of a failed transfer and the retry that finishes
// one whose undo failed too; and claiming local boards on top of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "json/parse.h"
#include "storage/board_file.h"
#include "storage/sync_state.h"
#include "pipe_unblocker.h"
#include "storage_test_support.h"
#include "user_data/claim_local_boards.h"
#include "files/move_path.h"
#include "user_data/transfer_boards.h"

using namespace storage_test;
using namespace quenza::user_data;
using namespace quenza::files;
using namespace quenza::data_roots;

namespace {

class TransferTest : public StorageTest {
 protected:
  // Both hooks outlive the test that set them, and their lambdas refer to that test's locals, so
  // they are cleared before the next test can run into them.
  void TearDown() override {
    set_rename_for_test({});
    set_transfer_fault_hook({});
    StorageTest::TearDown();
  }
  fs::path src() { return app_dir / "local"; }
  fs::path dst() { return app_dir / "users" / "u1"; }
  // Writes the root's boards.json with `entries` (id, owner) and a board file
  // per entry whose elements are images with the given sources.
  void seed(const fs::path& root, std::vector<std::pair<std::string, std::optional<std::string>>> entries,
            std::map<std::string, std::vector<std::string>> images = {}, bool files = true) {
    // Can be called again on the same root: the list is written anew with just these entries,
    // while board files from an earlier call stay on disk.
    fs::create_directories(root / "boards");
    fs::create_directories(root / "images");
    model::BoardList l;
    l.version = "0.5.0";
    for (auto& [id, owner] : entries) {
      model::Board b = board(id);
      b.userId = owner;
      l.boards.push_back(b);
      // With files false the boards are only listed, which is how a half-finished transfer is
      // staged.
      if (!files) continue;
      std::vector<model::Element> els;
      int k = 0;
      // An id without an entry in the map gets an empty image list, and so a board file without
      // elements.
      for (const auto& src_name : images[id]) els.push_back(image("i" + std::to_string(k++), src_name));
      model::BoardData d;
      d.board = b;
      d.elements = els;
      // A fatal failure here returns from seed() only; the calling test still runs on.
      ASSERT_TRUE(storage::write_board_file(root / "boards", d).ok());
    }
    spit(root / "boards.json", model::to_pretty(l));
  }
  // Returns the ids in the order of the file, which the callers compare as well; a root without a
  // list counts as empty.
  std::vector<std::string> listed(const fs::path& root) {
    std::vector<std::string> ids;
    if (!fs::exists(root / "boards.json")) return ids;
    auto doc = quenza::json::parse_value(slurp(root / "boards.json")).value();
    for (const auto& e : doc.as_object().at("boards").as_array())
      ids.emplace_back(e.as_object().at("id").as_string());
    return ids;
  }
  bool has_file(const fs::path& root, const std::string& id) {
    return fs::exists(root / "boards" / ("board-" + id + ".json"));
  }
  // Every board listed in exactly one root, and with its file in that root.
  void expect_each_board_in_one_root(const std::vector<std::string>& ids) {
    auto a = listed(src()), b = listed(dst());
    for (const auto& id : ids) {
      // Counting instead of searching also catches an id listed twice in one root; listed in both
      // roots it sums to 2, and lost from both to 0.
      int in_src = std::count(a.begin(), a.end(), id), in_dst = std::count(b.begin(), b.end(), id);
      EXPECT_EQ(in_src + in_dst, 1) << id;
      EXPECT_TRUE(has_file(in_src ? src() : dst(), id)) << id;
    }
  }
};

TEST_F(TransferTest, ConflictsOwnersAndSharedImages) {
  // "mine" has no owner and "mine2" belongs to u1, so both move; "theirs" belongs to u2 and
  // "clash" is listed on both sides, so both stay. One source is written "images/shared.png" and
  // the other "shared.png", yet they must count as the same file.
  seed(src(), {{"mine", std::nullopt}, {"clash", std::nullopt}, {"theirs", "u2"}, {"mine2", "u1"}},
       {{"mine", {"a.png", "shared.png"}}, {"mine2", {"b.png"}}, {"theirs", {"images/shared.png"}}});
  seed(dst(), {{"clash", "u1"}, {"cloud", "u1"}});
  for (auto name : {"a.png", "shared.png", "b.png", "unused.png"}) spit(src() / "images" / name, name);
  // The same name with other content in the destination: the destination's copy must survive.
  spit(dst() / "images" / "b.png", "cloud copy");

  auto r = transfer_boards(src(), dst(), "u1");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->boards_moved, 2u);
  // The boards left are "clash" and "theirs"; the conflict counted below is one of these two, not
  // a third.
  EXPECT_EQ(r->boards_left, 2u);
  EXPECT_EQ(r->boards_skipped_conflicts, 1u);
  EXPECT_EQ(r->images_moved, 1u);   // a.png
  EXPECT_EQ(r->images_copied, 1u);  // shared.png, still used by "theirs"
  EXPECT_EQ(r->files_skipped_conflicts, 1u);  // b.png
  // The destination's own entries keep their place and the moved boards follow in source order.
  EXPECT_EQ(listed(dst()), (std::vector<std::string>{"clash", "cloud", "mine", "mine2"}));
  EXPECT_EQ(listed(src()), (std::vector<std::string>{"clash", "theirs"}));
  EXPECT_TRUE(has_file(dst(), "mine"));
  EXPECT_FALSE(has_file(src(), "mine"));
  EXPECT_TRUE(has_file(src(), "clash")) << "the conflicting board stays whole";
  EXPECT_FALSE(fs::exists(src() / "images" / "a.png"));
  EXPECT_TRUE(fs::exists(src() / "images" / "shared.png"));
  EXPECT_TRUE(fs::exists(dst() / "images" / "shared.png"));
  EXPECT_EQ(slurp(dst() / "images" / "b.png"), "cloud copy");
  // An image that no board uses stays while any board is left behind, since only images of moved
  // boards are taken.
  EXPECT_TRUE(fs::exists(src() / "images" / "unused.png")) << "boards are left behind";
  auto moved = quenza::json::parse_value(slurp(dst() / "boards.json")).value();
  // Index 2 is "mine", which had no owner before; the transfer writes the new owner into its
  // entry.
  EXPECT_EQ(moved.as_object().at("boards").as_array()[2].as_object().at("userId"), "u1");
  EXPECT_TRUE(logged("Left board clash in place - the destination already lists that id"));
}

TEST_F(TransferTest, AcrossDevicesThroughCopyThenRemove) {
  seed(src(), {{"b1", std::nullopt}}, {{"b1", {"x.png"}}});
  spit(src() / "images" / "x.png", "pixels");
  // An unusual mode, so the check below shows that the copy carries the permissions over and does
  // not just take the defaults.
  fs::permissions(src() / "images" / "x.png", fs::perms(0640));
  int renames = 0;
  // Each rename made through the hook fails as it would between two file systems, which forces the
  // copy-then-remove path.
  set_rename_for_test([&](const char*, const char*) {
    ++renames;
    errno = EXDEV;
    return -1;
  });
  auto r = transfer_boards(src(), dst(), "u1");
  ASSERT_TRUE(r.ok()) << r.message();
  // The board file and the image each have to try a rename first, so at least two attempts are
  // made.
  EXPECT_GE(renames, 2);
  EXPECT_EQ(r->images_moved, 1u) << "no board left behind: every image moves";
  EXPECT_EQ(slurp(dst() / "images" / "x.png"), "pixels");
  EXPECT_EQ(fs::status(dst() / "images" / "x.png").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_FALSE(fs::exists(src() / "images" / "x.png"));
  expect_each_board_in_one_root({"b1"});
  // A copy goes through a temporary name containing ".moving."; none may remain once the transfer
  // is done.
  for (const auto& e : fs::directory_iterator(dst() / "images"))
    EXPECT_EQ(e.path().filename().string().find(".moving."), std::string::npos);

  // A folder moves whole; a file that cannot be copied names both errors.
  fs::create_directories(src() / "tree" / "sub");
  spit(src() / "tree" / "sub" / "f", "f");
  ASSERT_TRUE(move_path(src() / "tree", dst() / "tree").ok());
  EXPECT_EQ(slurp(dst() / "tree" / "sub" / "f"), "f");
  EXPECT_FALSE(fs::exists(src() / "tree"));
  auto missing = move_path(src() / "nothing", dst() / "nothing");
  // rfind with position 0 matches only at the start of the text, so this checks the message's
  // prefix and leaves the system's wording open.
  EXPECT_EQ(missing.message().rfind("Failed to move nothing: rename: ", 0), 0u) << missing.message();
}

// A move across devices copies only regular files: a named pipe would hold
// it until something wrote to it, and a link would bring in the file or the
// folder it points at (and a folder's files would be removed from there).
// Each is refused with the copy's reason, left where it was, and leaves no
// partial copy behind.
TEST_F(TransferTest, AMoveAcrossDevicesCopiesOnlyRegularFiles) {
  // Lies beyond both roots, so the last checks can show whether a move followed a link and touched
  // what it points at.
  const fs::path outside = app_dir / "outside";
  fs::create_directories(outside / "folder");
  spit(outside / "secret.txt", "not a picture");
  spit(outside / "folder" / "kept.txt", "kept");
  fs::create_directories(src() / "images");
  fs::create_directories(dst() / "images");
  ASSERT_EQ(::mkfifo((src() / "images" / "pipe.png").c_str(), 0666), 0);
  fs::create_symlink(outside / "secret.txt", src() / "images" / "link.png");
  fs::create_symlink(outside / "folder", src() / "images" / "linked-folder");
  set_rename_for_test([](const char*, const char*) {
    errno = EXDEV;
    return -1;
  });
  // Opening a pipe to read blocks until a writer opens it, so a move that tried to copy it would
  // hang the test instead of failing it.
  PipeUnblocker unblock(src() / "images" / "pipe.png");
  for (std::string name : {"pipe.png", "link.png", "linked-folder"}) {
    SCOPED_TRACE(name);
    auto moved = move_path(src() / "images" / name, dst() / "images" / name);
    ASSERT_FALSE(moved.ok()) << "moved";
    EXPECT_EQ(moved.message().rfind("Failed to move " + name + ": rename: ", 0), 0u) << moved.message();
    EXPECT_NE(moved.message().find("copy: Failed to copy file: not a regular file"), std::string::npos)
        << moved.message();
    // symlink_status looks at the link itself; a plain exists() would follow it and report on the
    // target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(src() / "images" / name))) << "the source stays";
  }
  EXPECT_TRUE(fs::is_empty(dst() / "images")) << "nothing copied, no temporary file left";
  EXPECT_EQ(slurp(outside / "secret.txt"), "not a picture");
  EXPECT_EQ(slurp(outside / "folder" / "kept.txt"), "kept");
}

TEST_F(TransferTest, AFailureUndoesTheMoveSoEveryBoardStaysInOneRoot) {
  // The names are the steps at which the transfer asks the fault hook; failing at each in turn
  // covers an undo with more and more work already done.
  for (std::string point : {"boards", "images", "destination list", "source list"}) {
    // Both roots are emptied so that nothing from the previous round can count as a conflict in
    // this one.
    fs::remove_all(src());
    fs::remove_all(dst());
    seed(src(), {{"b1", std::nullopt}, {"b2", std::nullopt}}, {{"b1", {"p.png"}}});
    spit(src() / "images" / "p.png", "p");
    // Fails at the chosen step only and lets the others pass, so the steps before it have really
    // happened and must be taken back.
    set_transfer_fault_hook([&](std::string_view at) -> Result<void> {
      if (at == point) return fail("No space left on device (os error 28)");
      return ok();
    });
    auto failed = transfer_boards(src(), dst(), "u1");
    ASSERT_FALSE(failed.ok()) << point;
    EXPECT_EQ(listed(src()), (std::vector<std::string>{"b1", "b2"})) << point;
    // Holds whether the undo removed the destination's list or left it without entries, because
    // listed() gives the same answer for both.
    EXPECT_TRUE(listed(dst()).empty()) << point;
    EXPECT_TRUE(has_file(src(), "b1") && has_file(src(), "b2")) << point;
    EXPECT_TRUE(fs::exists(src() / "images" / "p.png")) << point;

    set_transfer_fault_hook({});
    // The same transfer with the fault gone must move both boards without a conflict, which shows
    // that the undo left nothing in the destination to trip over.
    auto retried = transfer_boards(src(), dst(), "u1");
    ASSERT_TRUE(retried.ok()) << retried.message();
    EXPECT_EQ(retried->boards_moved, 2u) << point;
    EXPECT_EQ(retried->boards_skipped_conflicts, 0u) << point;
    expect_each_board_in_one_root({"b1", "b2"});
    EXPECT_TRUE(fs::exists(dst() / "images" / "p.png"));
  }
}

TEST_F(TransferTest, ARetryFinishesATransferWhoseUndoAlsoFailed) {
  // What an interrupted transfer can leave: b1's file moved but no list
  // rewritten; b2 moved and listed in the destination while the source
  // list still names it.
  seed(src(), {{"b1", std::nullopt}, {"b2", std::nullopt}, {"b3", std::nullopt}});
  // Only lists b2, without a file; its file arrives through the rename below, so there is one copy
  // of it in all.
  seed(dst(), {{"b2", "u1"}}, {}, false);
  fs::rename(src() / "boards" / "board-b1.json", dst() / "boards" / "board-b1.json");
  fs::rename(src() / "boards" / "board-b2.json", dst() / "boards" / "board-b2.json");
  auto r = transfer_boards(src(), dst(), "u1");
  ASSERT_TRUE(r.ok()) << r.message();
  // b2 is listed on both sides but has its file only in the destination, so it counts as already
  // moved; "clash" in the first test has a file in both roots and is a conflict.
  EXPECT_EQ(r->boards_skipped_conflicts, 0u);
  expect_each_board_in_one_root({"b1", "b2", "b3"});
  // The stale entry for b2 has to leave the source list too, not only the boards moved now.
  EXPECT_TRUE(listed(src()).empty());
}

// The same roots and helpers under a suite name of its own; these tests also set `user`, the
// signed-in account that a claim is checked against.
class ClaimTest : public TransferTest {};

TEST_F(ClaimTest, ClaimCarriesOperationsMovesBoardsAndMergesQuarantine) {
  user = "u1";
  seed(src(), {{"b1", std::nullopt}, {"b2", std::nullopt}, {"dup", std::nullopt}});
  seed(dst(), {{"dup", "u1"}});
  // The delete of "x" is already queued in the account's file, so only "y" and "z" are new there.
  spit(src() / "sync-state.json", R"({"deviceId":"local","pendingOperations":[
    {"operationType":"delete","targetType":"board","targetId":"x","queuedAt":"1"},
    {"operationType":"delete","targetType":"board","targetId":"y","queuedAt":"2"},
    {"operationType":"update","targetType":"board","targetId":"z","queuedAt":"3"}]})");
  spit(dst() / "sync-state.json", R"({"deviceId":"acct","pendingOperations":[
    {"operationType":"delete","targetType":"board","targetId":"x","queuedAt":"0"}]})");
  fs::create_directories(src() / "quarantine");
  fs::create_directories(dst() / "quarantine");
  // "same" exists on both sides with different content and must stay where it is; "other" has no
  // counterpart and moves.
  spit(src() / "quarantine" / "same", "l");
  spit(dst() / "quarantine" / "same", "c");
  spit(src() / "quarantine" / "other", "o");

  auto r = claim_local_boards(roots(), "u1");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->migrated);
  EXPECT_EQ(r->boards_count, 2u);
  EXPECT_EQ(r->boards_skipped_conflicts, 1u);
  // This is the quarantine file "same"; the boards have no images that could clash.
  EXPECT_EQ(r->files_skipped_conflicts, 1u);
  EXPECT_EQ(r->destination, "u1");
  EXPECT_FALSE(fs::exists(src() / "sync-state.json"));
  auto ops = quenza::json::parse_value(slurp(dst() / "sync-state.json")).value().as_object().at("pendingOperations").as_array();
  // The account's own operation plus the two carried over; it stays first, so "y" is at index 1.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1].as_object().at("targetId"), "y");
  EXPECT_TRUE(logged("Carried 2 pending operation(s)"));
  EXPECT_TRUE(logged("Migration conflicts: 1 boards skipped, 1 files skipped (cloud versions kept)"));
  EXPECT_TRUE(fs::exists(dst() / "quarantine" / "other"));
  EXPECT_EQ(slurp(src() / "quarantine" / "same"), "l");
  std::string json_text = to_json(*r);
  // Compares only up to the timestamp, whose value changes from run to run; the order of the keys
  // is part of the check.
  EXPECT_EQ(json_text.rfind(R"({"migrated":true,"boards_count":2,"images_count":0,"destination":"u1","timestamp":")", 0), 0u)
      << json_text;
}

TEST_F(ClaimTest, RefusalsAndNothingToClaim) {
  user = "u1";
  EXPECT_EQ(claim_local_boards(roots(), "u2").message(),
            "Local boards can only be claimed by the signed-in user");
  // A refused claim must not create the folder of the account it was refused for.
  EXPECT_FALSE(fs::exists(app_dir / "users" / "u2"));
  user = std::nullopt;
  EXPECT_FALSE(claim_local_boards(roots(), "u1").ok()) << "nobody is signed in";
  // The signed-in id and the claimed id agree here, so the refusal comes from the id itself, whose
  // slash would turn it into two folder levels.
  user = "a/b";
  EXPECT_FALSE(claim_local_boards(roots(), "a/b").ok());
  EXPECT_FALSE(fs::exists(app_dir / "users"));

  user = "u1";
  seed(src(), {});
  spit(src() / "images" / "keep.png", "k");
  // The state names another owner, so the claim must leave it in place and log that, yet still
  // succeed.
  spit(src() / "sync-state.json", R"({"deviceId":"d","userId":"someone-else"})");
  auto r = claim_local_boards(roots(), "u1");
  ASSERT_TRUE(r.ok()) << r.message();
  // With no board listed nothing is migrated and the image stays, though the account's folder is
  // created.
  EXPECT_FALSE(r->migrated);
  EXPECT_TRUE(fs::exists(src() / "images" / "keep.png"));
  EXPECT_TRUE(fs::exists(src() / "sync-state.json"));
  EXPECT_TRUE(fs::is_directory(dst()));
  EXPECT_TRUE(logged("Left sync-state.json in local/ - it belongs to another account"));

  // The account's file without an operations array refuses the claim
  // before any board moves.
  seed(src(), {{"b1", std::nullopt}});
  // A null userId means this file is not held back as another account's, and its one operation
  // makes the claim read the account's file.
  spit(src() / "sync-state.json", R"({"deviceId":"d","userId":null,"pendingOperations":[{"operationType":"x"}]})");
  spit(dst() / "sync-state.json", R"({"deviceId":"acct"})");
  EXPECT_EQ(claim_local_boards(roots(), "u1").message(), "sync-state.json pendingOperations is not an array");
  EXPECT_EQ(listed(src()), (std::vector<std::string>{"b1"}));
  // The refusal leaves the account's file exactly as it was, besides leaving the board in place.
  EXPECT_EQ(slurp(dst() / "sync-state.json"), R"({"deviceId":"acct"})");

  // With no account file the local one moves there unchanged.
  fs::remove(dst() / "sync-state.json");
  // Read before the claim, because the claim moves the file away.
  std::string local_state = slurp(src() / "sync-state.json");
  ASSERT_TRUE(claim_local_boards(roots(), "u1").ok());
  EXPECT_EQ(slurp(dst() / "sync-state.json"), local_state);
  // A source folder that does not exist counts as zero skipped files and does not create the
  // destination.
  EXPECT_EQ(merge_directory(src() / "absent", dst() / "never").value(), 0u);
  EXPECT_FALSE(fs::exists(dst() / "never"));
}

}  // namespace
