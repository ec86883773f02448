// The push's file side on real files: what an upload writes back into a
// board file the user kept editing, when a pushed board may be marked
// synced, which changes go as a delta, and which sort keys are offered.
#include <gtest/gtest.h>

#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/push/delta_upload.h"
#include "cloud/sync/push/pushed_board.h"
#include "cloud/sync/push/sort_key_push.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/save_board.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;
using quenza::cloud::BoardUploadOutcome;
namespace sync = quenza::cloud::sync;

class PushFiles : public StorageTest {
 public:
  using StorageTest::board_path;
  using StorageTest::boards_dir;
  using StorageTest::roots;

 protected:
  // A board as the page saved it: file and boards.json entry.
  model::BoardData saved(model::BoardData data) {
    auto ok = storage::save_board(roots(), data);
    EXPECT_TRUE(ok) << ok.message();
    return *storage::load_board(roots(), data.board.id);
  }
  model::BoardData file(const std::string& id) { return *storage::load_board(roots(), id); }
  model::Board entry(const std::string& id) {
    auto list = storage::load_boards_list(roots());
    const auto* e = storage::find_board_entry(list->boards, id);
    return e ? *e : model::Board{};
  }
  const model::ImageElement& image_of(const model::BoardData& d, std::size_t i) {
    return *d.elements[i].get_if<model::ImageElement>();
  }
};

TEST_F(PushFiles, AWriteBackCarriesOverOnlyTheImageFieldsTheUploadOwns) {
  auto start = saved(board_data("wb", {image("i1", "a.png", "a-thumb.png"), image("i2", "b.png"), note("n1")}));
  auto snapshot = sync::snapshot_image_fields(start);
  auto working = start;
  working.board.cloudId = "wb";
  working.elements[0].get_if<model::ImageElement>()->src = "u/wb/a.png";
  working.elements[0].get_if<model::ImageElement>()->thumbnailSrc = "u/wb/a-thumb.png";
  working.elements[1].get_if<model::ImageElement>()->src = "u/wb/b.png";

  // Meanwhile the user replaced the second picture and edited the note.
  auto edited = file("wb");
  edited.elements[1].get_if<model::ImageElement>()->src = "other.png";
  edited.elements[2].get_if<model::NoteElement>()->content = "typed during the upload";
  ASSERT_TRUE(storage::save_board(roots(), edited));

  auto written = sync::persist_cloud_paths(roots(), working, snapshot);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(*written, sync::PersistOutcome::Written);
  auto now = file("wb");
  EXPECT_EQ(image_of(now, 0).src, "u/wb/a.png");
  EXPECT_EQ(image_of(now, 0).thumbnailSrc, "u/wb/a-thumb.png");
  EXPECT_EQ(image_of(now, 1).src, "other.png") << "the user's replacement stays";
  EXPECT_EQ(now.elements[2].get_if<model::NoteElement>()->content, "typed during the upload");
  EXPECT_EQ(now.board.cloudId, "wb");

  // A second write-back of the same upload replaces its own first path.
  working.elements[0].get_if<model::ImageElement>()->src = "u/wb/a-v2.png";
  ASSERT_EQ(*sync::persist_cloud_paths(roots(), working, snapshot), sync::PersistOutcome::Written);
  EXPECT_EQ(image_of(file("wb"), 0).src, "u/wb/a-v2.png");

  // The new local picture still needs an upload: the snapshot is sent.
  auto choice = sync::choose_board_to_send(boards_dir(), working, snapshot, "wb");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, sync::BoardToSend::Kind::ImageFieldChanged);
}

TEST_F(PushFiles, TheBoardToSendIsTheCurrentFileOnlyWhenItsContentChanged) {
  struct Case {
    const char* what;
    std::function<void(model::BoardData&)> edit;
    sync::BoardToSend::Kind expected;
  };
  const std::vector<Case> cases{
      {"only the viewport and sync fields", [](model::BoardData& d) {
         d.viewport = model::ViewportState{2, 30, 40};
         d.board.updatedAt = "2027-01-01T00:00:00+00:00";
         d.board.synced = true;
         d.board.sortKey = "a1";
       }, sync::BoardToSend::Kind::Unchanged},
      {"a note's text", [](model::BoardData& d) { d.elements[1].get_if<model::NoteElement>()->content = "new"; },
       sync::BoardToSend::Kind::CurrentFile},
      {"the elements' order", [](model::BoardData& d) { std::swap(d.elements[0], d.elements[1]); },
       sync::BoardToSend::Kind::CurrentFile},
      {"a picture of this board's folder", [](model::BoardData& d) {
         d.elements[0].get_if<model::ImageElement>()->src = "u/cs/new.png";
       }, sync::BoardToSend::Kind::CurrentFile},
      {"an added local picture", [](model::BoardData& d) { d.elements.push_back(image("i9", "local.png")); },
       sync::BoardToSend::Kind::ImageFieldChanged},
      {"a version the cloud wrote", [](model::BoardData& d) { d.board.syncVersion = 5; },
       sync::BoardToSend::Kind::CloudAdvanced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_dir / "local");
    auto start = saved(board_data("cs", {image("i1", "u/cs/a.png"), note("n1")}, 4));
    auto snapshot = sync::snapshot_image_fields(start);
    auto on_disk = start;
    c.edit(on_disk);
    ASSERT_TRUE(storage::write_board_file(boards_dir(), on_disk));
    EXPECT_EQ(sync::same_board_content(start, on_disk),
              sync::board_content_value(start) == sync::board_content_value(on_disk));
    auto choice = sync::choose_board_to_send(boards_dir(), start, snapshot, "cs");
    ASSERT_TRUE(choice) << choice.message();
    EXPECT_EQ(choice->kind, c.expected);
    if (c.expected == sync::BoardToSend::Kind::CloudAdvanced) {
      EXPECT_EQ(*sync::persist_cloud_paths(roots(), start, snapshot), sync::PersistOutcome::CloudAdvanced);
    }
  }
}

TEST_F(PushFiles, APushedBoardIsMarkedSyncedOnlyWhenNothingChangedSinceItWasSent) {
  struct Case {
    const char* what;
    std::function<void(PushFiles&, model::BoardData&)> during_upload;
    sync::PushPersistOutcome expected;
  };
  const std::vector<Case> cases{
      {"nothing", [](PushFiles&, model::BoardData&) {}, sync::PushPersistOutcome::Synced},
      {"a save by the user", [](PushFiles& t, model::BoardData& d) {
         auto edited = d;
         edited.elements[0].get_if<model::NoteElement>()->content = "saved meanwhile";
         ASSERT_TRUE(storage::save_board(t.roots(), edited));
       }, sync::PushPersistOutcome::Raced},
      {"a file that differs without a save", [](PushFiles& t, model::BoardData& d) {
         auto edited = d;
         edited.elements[0].get_if<model::NoteElement>()->content = "written elsewhere";
         ASSERT_TRUE(storage::write_board_file(t.boards_dir(), edited));
       }, sync::PushPersistOutcome::Raced},
      {"a pull writing a newer version", [](PushFiles& t, model::BoardData& d) {
         auto pulled = d;
         pulled.board.syncVersion = 9;
         ASSERT_TRUE(storage::write_board_file(t.boards_dir(), pulled));
       }, sync::PushPersistOutcome::RemoteAdvanced},
      {"a delete", [](PushFiles& t, model::BoardData& d) { fs::remove(t.board_path(d.board.id)); },
       sync::PushPersistOutcome::FileMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_dir / "local");
    auto start = saved(board_data("pp", {note("n1", "sent")}, 3));
    auto before_entry = entry("pp");
    std::uint64_t counter = sync::board_edit_counter("pp");
    auto snapshot = sync::snapshot_image_fields(start);
    auto working = start;
    c.during_upload(*this, start);
    auto on_disk_before = fs::exists(board_path("pp")) ? slurp(board_path("pp")) : std::string();

    auto outcome = sync::persist_pushed_board(roots(), working, BoardUploadOutcome{"pp-cloud", 4}, snapshot, counter,
                                              std::nullopt);
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(*outcome, c.expected);
    switch (c.expected) {
      case sync::PushPersistOutcome::Synced:
        EXPECT_TRUE(file("pp").board.synced);
        EXPECT_EQ(file("pp").board.syncVersion, 4);
        EXPECT_TRUE(entry("pp").synced);
        EXPECT_EQ(entry("pp").cloudId, "pp-cloud");
        EXPECT_NE(entry("pp").updatedAt, before_entry.updatedAt);
        break;
      case sync::PushPersistOutcome::Raced:
        EXPECT_FALSE(file("pp").board.synced);
        EXPECT_EQ(file("pp").board.syncVersion, 4);
        EXPECT_NE(file("pp").elements[0].get_if<model::NoteElement>()->content, "sent") << "the newer content stays";
        EXPECT_FALSE(entry("pp").synced);
        EXPECT_EQ(entry("pp").syncVersion, 4);
        break;
      default:
        EXPECT_EQ(fs::exists(board_path("pp")) ? slurp(board_path("pp")) : std::string(), on_disk_before)
            << "nothing written";
        EXPECT_EQ(entry("pp").syncVersion, before_entry.syncVersion);
    }
  }
}

TEST_F(PushFiles, OnlyThePatchedElementsGoAsADelta) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* what;
    storage::IdSet changed, removed;
    Ids elements;
    std::optional<std::pair<Ids, Ids>> delta;  // changed rows, removed ids
  };
  const std::vector<Case> cases{
      {"changes and a removal", {"a", "b"}, {"c"}, {"a", "b"}, std::pair<Ids, Ids>{{"a", "b"}, {"c"}}},
      {"an id neither present nor removed", {"a", "x"}, {}, {"a"}, std::nullopt},
      {"no elements left", {"a"}, {"a"}, {}, std::nullopt},
      {"removed and gone", {"a"}, {"a"}, {"b"}, std::pair<Ids, Ids>{{}, {"a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = board_data("d");
    data.board.cloudId = "d";
    for (const auto& id : c.elements) data.elements.push_back(note(id));
    auto got = sync::resolve_dirty_delta(data, storage::DirtyIdSets{c.changed, c.removed}, 0);
    ASSERT_EQ(got.has_value(), c.delta.has_value());
    if (!got) continue;
    EXPECT_EQ(got->changed, c.delta->first);
    EXPECT_EQ(got->removed, c.delta->second);
  }
  // Whole-board cases: no cloud id, no dirty sets, pictures uploaded now.
  auto data = board_data("d", {note("a")});
  EXPECT_FALSE(sync::resolve_dirty_delta(data, storage::DirtyIdSets{{"a"}, {}}, 0)) << "never uploaded";
  data.board.cloudId = "d";
  EXPECT_FALSE(sync::resolve_dirty_delta(data, std::nullopt, 0));
  EXPECT_FALSE(sync::resolve_dirty_delta(data, storage::DirtyIdSets{{"a"}, {}}, 1));
  // A payload that lacks a changed element is not sent as a delta.
  auto payload = sync::build_upload_payload(data, "user", std::nullopt);
  EXPECT_FALSE(sync::build_delta_payload(payload, {"a", "missing"}));
  EXPECT_EQ(sync::build_delta_payload(payload, {"a"})->changed.size(), 1u);
}

TEST_F(PushFiles, OnlyWellFormedPendingKeysOfOwnCloudBoardsAreOffered) {
  model::BoardList list;
  auto add = [&](std::string id, std::optional<std::string> cloud, std::optional<std::string> key,
                 std::optional<std::string> owner = std::nullopt, bool pending = true) {
    auto b = board(id);
    b.cloudId = std::move(cloud);
    b.sortKey = std::move(key);
    b.userId = std::move(owner);
    if (pending) b.placementPending = true;
    list.boards.push_back(b);
  };
  add("ok", "c-ok", "a0");
  add("fraction", "c-fr", "a0V");
  add("not-pending", "c-np", "a1", std::nullopt, false);
  add("no-cloud", std::nullopt, "a2");
  add("too-long", "c-tl", std::string(129, 'z'));
  add("digit-first", "c-df", "1a");
  add("short", "c-sh", "b");
  add("zero-end", "c-ze", "a00");
  add("lowest", "c-lo", "A" + std::string(26, '0'));
  add("other-owner", "c-oo", "a3", "someone-else");
  add("mine", "c-mi", "a4", "me");
  add("detached", "c-de", "a5");
  add("first-claim", "c-dup", "a6");
  add("second-claim", "c-dup", "a7");
  storage::SyncState state;
  state.cloudDetachedBoardIds = {"detached"};
  auto offers = sync::collect_sort_key_offers(list, state, std::string("me"));
  std::vector<std::string> offered;
  for (const auto& o : offers) offered.push_back(o.boardId + "=" + o.sortKey);
  EXPECT_EQ(offered, (std::vector<std::string>{"ok=a0", "fraction=a0V", "mine=a4", "second-claim=a7"}));
}

}  // namespace
