// Purging boards from a data root: files, images no survivor uses, and the
// sweeps of the offline queue and of the pending sync operations.
#include "board_purge/purge.h"
#include "json/parse.h"
#include "offline_queue/queue_file.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::board_purge;
namespace oq = quenza::offline_queue;

namespace {

class PurgeTest : public StorageTest {
 protected:
  // The base class prepares the data root first; the two directories must exist before a test
  // writes boards or images into them.
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(boards_dir());
    fs::create_directories(images());
  }
  fs::path images() { return local() / "images"; }
  // ASSERT_TRUE leaves just this helper when a write fails. The calling test is marked as failed
  // but runs on.
  void board_with(const std::string& id, std::vector<model::Element> elements) {
    ASSERT_TRUE(storage::write_board_file(boards_dir(), board_data(id, std::move(elements))).ok());
  }
  void image_file(const std::string& name) { spit(images() / name, "img"); }
  // Only the id and the board vary, since the sweep is checked by which operations remain.
  static oq::OfflineOperation op(const std::string& id, const std::string& board) {
    return {id, oq::OfflineOperationType::UpdateBoard, board, std::nullopt, nullptr, "c"};
  }
};

TEST_F(PurgeTest, FilesImagesAndBothSweeps) {
  // The references cover each way a name can be given: with the images/ prefix, bare, with a
  // separate thumbnail, as a URL whose last segment names the file, and with a backslash.
  board_with("gone", {image("i1", "images/shared.png"), image("i2", "only.png", "thumb.png"),
                      image("i3", "https://x.test/p/web.png"), image("i4", "sub\\back.png")});
  board_with("kept", {image("k1", "shared.png")});
  // Every referenced file exists beforehand, so one that remains was kept by the purge and one
  // that is absent was deleted by it.
  for (auto name : {"shared.png", "only.png", "thumb.png", "web.png", "sub\\back.png"})
    image_file(name);
  storage::put_known_sync_version("gone", 3, std::nullopt);

  oq::OfflineQueue q = oq::default_offline_queue();
  // A recognisable old stamp shows later whether the rewritten queue got a new one.
  q.lastModified = "old";
  q.operations = {op("o1", "gone"), op("o2", "kept"), op("o3", "gone")};
  ASSERT_TRUE(oq::save_offline_queue(roots(), q).ok());
  // The first operation matches by cloud id, the second by its boardId and the third not at all.
  // The unknown null member and the unsorted keys show what rewriting the file keeps and what it
  // reorders.
  spit(local() / "sync-state.json", R"({"deviceId":"d","zeta":null,"pendingOperations":[
    {"operationType":"delete","targetType":"board","targetId":"cloud-gone","queuedAt":"q"},
    {"operationType":"update","targetType":"element","targetId":"e","queuedAt":"q","boardId":"gone"},
    {"operationType":"delete","targetType":"board","targetId":"cloud-kept","queuedAt":"q"}],
    "autoDeleteOrphanedBoards":false})");

  // The arguments after the root are the boards to purge, the survivors and the cloud ids of the
  // purged boards. The unsafe id a/b is counted and skipped without stopping the purge of "gone".
  auto report = purge_boards(local(), {"a/b", "gone"}, {"kept"}, {"cloud-gone"});
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(report->skipped_unsafe_ids, 1u);
  EXPECT_TRUE(logged("Refusing to purge a board with an unsafe id"));
  EXPECT_FALSE(fs::exists(board_path("gone")));
  EXPECT_TRUE(fs::exists(board_path("kept")));
  EXPECT_FALSE(storage::known_sync_version("gone"));

  EXPECT_EQ(report->images_deleted, 3u);  // only.png, thumb.png, web.png
  // Board "kept" names this file without the prefix, yet it counts as the same image as
  // images/shared.png.
  EXPECT_TRUE(fs::exists(images() / "shared.png"));
  // A reference with a backslash does not lead to a deletion, even though a file of exactly that
  // name exists.
  EXPECT_TRUE(fs::exists(images() / "sub\\back.png"));
  EXPECT_FALSE(fs::exists(images() / "only.png"));
  EXPECT_FALSE(fs::exists(images() / "web.png"));

  // Operations o1 and o3 belong to "gone"; o2 belongs to the survivor and stays.
  EXPECT_EQ(report->queued_ops_dropped, 2u);
  auto after = oq::load_offline_queue(roots()).value();
  ASSERT_EQ(after.operations.size(), 1u);
  EXPECT_EQ(after.operations[0].id, "o2");
  EXPECT_NE(after.lastModified, "old");

  EXPECT_EQ(report->pending_ops_dropped, 2u);
  std::string state = slurp(local() / "sync-state.json");
  EXPECT_NE(state.find("cloud-kept"), std::string::npos);
  EXPECT_EQ(state.find("cloud-gone"), std::string::npos);
  EXPECT_NE(state.find("\"zeta\": null"), std::string::npos) << "unknown members are kept";
  EXPECT_LT(state.find("autoDeleteOrphanedBoards"), state.find("deviceId")) << "key order";
  EXPECT_FALSE(report->sweep_failed);
}

TEST_F(PurgeTest, AnUnscannableSurvivorBlocksEveryImageDeletion) {
  board_with("gone", {image("i1", "x.png")});
  image_file("x.png");
  // The survivor has no board file, so the images it uses are unknown and x.png might be one of
  // them. The purge still succeeds, but keeps the image.
  auto report = purge_boards(local(), {"gone"}, {"missing-survivor"}, {});
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->images_deleted, 0u);
  EXPECT_TRUE(fs::exists(images() / "x.png"));
  EXPECT_TRUE(logged("Could not scan board missing-survivor for image references"));
  EXPECT_TRUE(logged("Not deleting any images"));
}

TEST_F(PurgeTest, OnlyRefusedIdsChangeNothingAndSweepFailuresAreReported) {
  board_with("b", {});
  auto none = purge_boards(local(), {"../b", ""}, {}, {});
  ASSERT_TRUE(none.ok());
  // Comparing whole reports proves that nothing but the skip counter moved: two refused ids, and
  // no image or operation dropped.
  PurgeReport only_skips;
  only_skips.skipped_unsafe_ids = 2;
  EXPECT_EQ(*none, only_skips);
  EXPECT_TRUE(fs::exists(board_path("b")));

  // An unreadable queue is left alone and is no failure; an unparseable
  // sync state is one, and stays as it was.
  spit(local() / "offline_queue.json", "{");
  spit(local() / "sync-state.json", "not json");
  // The id "no-file" has no board on disk, and purging it does not make the call fail.
  auto r = purge_boards(local(), {"b", "no-file"}, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->sweep_failed);
  EXPECT_EQ(r->queued_ops_dropped, 0u);
  EXPECT_EQ(slurp(local() / "offline_queue.json"), "{");
  EXPECT_EQ(slurp(local() / "sync-state.json"), "not json");
  EXPECT_TRUE(logged("Offline queue is unreadable, leaving it alone during purge"));
  EXPECT_TRUE(logged("could not sweep sync-state pending ops"));
}

TEST_F(PurgeTest, PendingOperationMatching) {
  auto parse = [](const char* text) { return quenza::json::parse_value(text).value(); };
  // Local and cloud ids share one list, so an operation may match by either kind.
  std::vector<std::string> ids = {"b", "cloud-b"};
  // A value that is not an object names no board and is kept.
  EXPECT_TRUE(pending_operation_survives_purge(ids, parse("[1]")));
  // A matching boardId is enough, whatever the target type.
  EXPECT_FALSE(pending_operation_survives_purge(ids, parse(R"({"boardId":"b","targetType":"element"})")));
  EXPECT_FALSE(pending_operation_survives_purge(ids, parse(R"({"targetType":"board","targetId":"cloud-b"})")));
  // A targetId counts only when the target is a board; an element that happens to have the id b is
  // left alone.
  EXPECT_TRUE(pending_operation_survives_purge(ids, parse(R"({"targetType":"element","targetId":"b"})")));
  // Ids that are numbers match nothing, so the operation is kept and no error arises.
  EXPECT_TRUE(pending_operation_survives_purge(ids, parse(R"({"boardId":5,"targetType":"board","targetId":7})")));
}

}  // namespace
