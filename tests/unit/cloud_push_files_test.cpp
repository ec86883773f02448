// The push's file side on real files: what an upload writes back into a
// board file the user kept editing, when a pushed board may be marked
// synced, which changes go as a delta, and which sort keys are offered.
#include <gtest/gtest.h>

#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/push/board_snapshot.h"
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

// Runs the push's steps on real files and compares what they leave behind. A test saves a board,
// takes a snapshot of its image fields and a working copy as the upload would, changes the file as
// a user or a pull might in the meantime, and then calls the write-back or the choice of what to
// send. That order matters: the snapshot has to come from the board as it was before the upload
// changed any path. Other tests work in memory on the delta selection, the text prepared ahead of
// a write, and the sort keys offered. The helpers load from disk on each call, so they show the
// current file.
class PushFiles : public StorageTest {
 public:
  using StorageTest::board_path;
  using StorageTest::boards_dir;
  using StorageTest::roots;

 protected:
  // A board as the page saved it: file and boards.json entry.
  model::BoardData saved(model::BoardData data) {
    // Saving and loading again gives the test the board as the file holds it, including whatever
    // the save itself set, so later comparisons do not trip over such differences.
    auto ok = storage::save_board(roots(), data);
    EXPECT_TRUE(ok) << ok.message();
    return *storage::load_board(roots(), data.board.id);
  }
  model::BoardData file(const std::string& id) { return *storage::load_board(roots(), id); }
  // What goes as a delta of a cloud board holding notes of these ids.
  static std::optional<sync::DeltaSelection> delta_of(const std::vector<std::string>& elements,
                                                      const storage::IdSet& changed, const storage::IdSet& removed) {
    auto data = board_data("d");
    // A board without a cloud id never yields a delta, so the helper has to set one. The final 0
    // is the number of pictures uploaded in this push, which would also rule a delta out.
    data.board.cloudId = "d";
    for (const auto& id : elements) data.elements.push_back(note(id));
    return sync::resolve_dirty_delta(data, storage::DirtyIdSets{changed, removed}, 0);
  }
  model::Board entry(const std::string& id) {
    auto list = storage::load_boards_list(roots());
    const auto* e = storage::find_board_entry(list->boards, id);
    // The pointer leads into the loaded list, so the entry is copied out before the list goes. A
    // board without an entry gives a default one.
    return e ? *e : model::Board{};
  }
  // The element at i must be an image, as the pointer is not checked. The reference points into d
  // and is valid only as long as d is; a board passed as a temporary lasts to the end of the
  // expression.
  const model::ImageElement& image_of(const model::BoardData& d, std::size_t i) {
    return *d.elements[i].get_if<model::ImageElement>();
  }
};

TEST_F(PushFiles, AWriteBackCarriesOverOnlyTheImageFieldsTheUploadOwns) {
  auto start = saved(board_data("wb", {image("i1", "a.png", "a-thumb.png"), image("i2", "b.png"), note("n1")}));
  // Records the image paths before the upload replaces them. The write-back compares the file with
  // this record to see which fields the user has changed since.
  auto snapshot = sync::snapshot_image_fields(start);
  auto working = start;
  // From here on the working copy plays the finished upload: it has a cloud id and cloud paths,
  // while the file still has the local ones.
  working.board.cloudId = "wb";
  working.elements[0].get_if<model::ImageElement>()->src = "u/wb/a.png";
  working.elements[0].get_if<model::ImageElement>()->thumbnailSrc = "u/wb/a-thumb.png";
  working.elements[1].get_if<model::ImageElement>()->src = "u/wb/b.png";

  // Meanwhile the user replaced the second picture and edited the note.
  auto edited = file("wb");
  edited.elements[1].get_if<model::ImageElement>()->src = "other.png";
  edited.elements[2].get_if<model::NoteElement>()->content = "typed during the upload";
  ASSERT_TRUE(storage::save_board(roots(), edited));

  // Decided field by field. The first picture's src is still a.png as in the snapshot, so it takes
  // u/wb/a.png. The second is other.png where the snapshot says b.png, so the uploaded path is
  // dropped. The note is not the upload's to write and stays as it is in the file.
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
    // Applied to the board as loaded, and the result becomes the file that the choice compares
    // with the board being pushed.
    std::function<void(model::BoardData&)> edit;
    sync::BoardToSend::Kind expected;
  };
  // The first case changes only fields that do not count as content, so nothing new needs sending.
  // A picture under u/cs/ already lies in this board's cloud folder and can go with the current
  // file, while local.png would first need an upload. Version 5 is above the 4 the push started
  // from, so the cloud's write takes precedence.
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
    // The cases share the board id "cs", so each one starts by removing what the last one left.
    fs::remove_all(app_dir / "local");
    auto start = saved(board_data("cs", {image("i1", "u/cs/a.png"), note("n1")}, 4));
    auto snapshot = sync::snapshot_image_fields(start);
    auto on_disk = start;
    c.edit(on_disk);
    // Written directly and not through save_board, so the file holds the case's version and sync
    // fields as they were set.
    ASSERT_TRUE(storage::write_board_file(boards_dir(), on_disk));
    // The quick comparison must agree with comparing the full content values in every case,
    // whether they are equal or not.
    EXPECT_EQ(sync::same_board_content(start, on_disk),
              sync::board_content_value(start) == sync::board_content_value(on_disk));
    auto choice = sync::choose_board_to_send(boards_dir(), start, snapshot, "cs");
    ASSERT_TRUE(choice) << choice.message();
    EXPECT_EQ(choice->kind, c.expected);
    if (c.expected == sync::BoardToSend::Kind::CloudAdvanced) {
      // The write-back refuses for the same reason as the choice: a newer version from the cloud
      // must not be overwritten with paths from an older board.
      EXPECT_EQ(*sync::persist_cloud_paths(roots(), start, snapshot), sync::PersistOutcome::CloudAdvanced);
    }
  }
}

TEST_F(PushFiles, APushedBoardIsMarkedSyncedOnlyWhenNothingChangedSinceItWasSent) {
  struct Case {
    const char* what;
    // Receives the fixture so that it can write files itself. An ASSERT inside such a function
    // leaves only that function, not the test that called it.
    std::function<void(PushFiles&, model::BoardData&)> during_upload;
    sync::PushPersistOutcome expected;
  };
  // The two Raced cases are noticed differently: a save goes through save_board, while the second
  // writes the file directly, so its changed content has to give it away. The pulled version 9 is
  // above the 4 this push was given.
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
    // Read after the setup's own save and before the simulated upload, so that a save in between
    // can be told from the one that made the board.
    std::uint64_t counter = sync::board_edit_counter("pp");
    auto snapshot = sync::snapshot_image_fields(start);
    auto working = start;
    c.during_upload(*this, start);
    // Raw bytes, to prove later that nothing was written; an empty string stands for a file that
    // has been deleted.
    auto on_disk_before = fs::exists(board_path("pp")) ? slurp(board_path("pp")) : std::string();

    // The board went out at version 3 and the cloud answered with the id pp-cloud and version 4,
    // which the outcomes below should or should not carry into the file.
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
        // Raced still records version 4, so the next push builds on what the cloud now has, but
        // the board stays unsynced because the newer content has not been sent. Marking it synced
        // would leave the edit unpushed.
        EXPECT_FALSE(file("pp").board.synced);
        EXPECT_EQ(file("pp").board.syncVersion, 4);
        EXPECT_NE(file("pp").elements[0].get_if<model::NoteElement>()->content, "sent") << "the newer content stays";
        EXPECT_FALSE(entry("pp").synced);
        EXPECT_EQ(entry("pp").syncVersion, 4);
        break;
      default:
        // Covers RemoteAdvanced and FileMissing. For the deleted board both sides are empty, which
        // also shows that the write-back does not create the file again.
        EXPECT_EQ(fs::exists(board_path("pp")) ? slurp(board_path("pp")) : std::string(), on_disk_before)
            << "nothing written";
        // The list entry must stay in step with the file: neither may take version 4 when the
        // write is refused.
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
    // No value means the board has to go whole.
    std::optional<std::pair<Ids, Ids>> delta;  // changed rows, removed ids
  };
  // "x" is marked changed but is neither on the board nor removed, so the marks do not account for
  // it and the whole board goes. A board with no elements left goes whole too. In the last case
  // "a" is marked both ways and is gone, so only its removal is sent.
  const std::vector<Case> cases{
      {"changes and a removal", {"a", "b"}, {"c"}, {"a", "b"}, std::pair<Ids, Ids>{{"a", "b"}, {"c"}}},
      {"an id neither present nor removed", {"a", "x"}, {}, {"a"}, std::nullopt},
      {"no elements left", {"a"}, {"a"}, {}, std::nullopt},
      {"removed and gone", {"a"}, {"a"}, {"b"}, std::pair<Ids, Ids>{{}, {"a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = delta_of(c.elements, c.changed, c.removed);
    // Stops on a mismatch, so that the line below may skip a case knowing that both sides are
    // without a delta.
    ASSERT_EQ(got.has_value(), c.delta.has_value());
    if (!got) continue;
    EXPECT_EQ(got->changed, c.delta->first);
    EXPECT_EQ(got->removed, c.delta->second);
  }
  // Whole-board cases: no cloud id, no dirty sets, pictures uploaded now.
  auto data = board_data("d", {note("a")});
  // The same marks that would give a delta are tried with one condition missing at a time: first
  // the cloud id, then the marks themselves, then with one picture uploaded in this push.
  EXPECT_FALSE(sync::resolve_dirty_delta(data, storage::DirtyIdSets{{"a"}, {}}, 0)) << "never uploaded";
  data.board.cloudId = "d";
  EXPECT_FALSE(sync::resolve_dirty_delta(data, std::nullopt, 0));
  EXPECT_FALSE(sync::resolve_dirty_delta(data, storage::DirtyIdSets{{"a"}, {}}, 1));
  // A payload that lacks a changed element is not sent as a delta.
  auto payload = sync::build_upload_payload(data, "user", std::nullopt);
  // "missing" has no element in the payload. Sending just the row of "a" would silently drop a
  // change, so no delta is made.
  EXPECT_FALSE(sync::build_delta_payload(payload, {"a", "missing"}));
  EXPECT_EQ(sync::build_delta_payload(payload, {"a"})->changed.size(), 1u);
}

// The delta's rows come from where the board holds the changed ids: every
// element of such an id, in board order, so that a board holding an id
// twice still makes the payload incomplete (and goes whole).
TEST_F(PushFiles, TheDeltaFindsEveryElementOfAChangedIdAndNoOther) {
  using Ids = std::vector<std::string>;
  using At = std::vector<std::size_t>;
  struct Case {
    const char* what;
    storage::IdSet changed, removed;
    Ids elements;
    Ids delta_changed, delta_removed;
    // Positions in the board's element list, not in the list of changed ids.
    At changed_at;
  };
  // The ids are given as c, a but come out as a, c, at 0 and 2, because board order decides. The
  // doubled "b" is listed once yet has the positions 1 and 3, so there are two rows for one id. An
  // element that is present wins over its removal mark: "c" goes as changed, and the returned "a"
  // goes as neither. "z" is marked both ways and is gone, so it is sent as a removal.
  const std::vector<Case> cases{
      {"changed ids among others", {"c", "a"}, {}, {"a", "b", "c", "d"}, {"a", "c"}, {}, {0, 2}},
      {"an id the board holds twice", {"b"}, {}, {"a", "b", "c", "b"}, {"b"}, {}, {1, 3}},
      {"changed and removed, still there", {"c"}, {"c"}, {"a", "c"}, {"c"}, {}, {1}},
      {"changed and removed, gone", {"a", "z"}, {"z", "y"}, {"b", "a"}, {"a"}, {"y", "z"}, {1}},
      {"only removals", {}, {"b"}, {"a", "c"}, {}, {"b"}, {}},
      {"a removed id back on the board", {}, {"a"}, {"a"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = delta_of(c.elements, c.changed, c.removed);
    // Even the case with nothing changed and nothing removed yields a delta, an empty one, and not
    // the whole board.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->changed, c.delta_changed);
    EXPECT_EQ(got->removed, c.delta_removed);
    EXPECT_EQ(got->changed_at, c.changed_at);
  }
}

// The write-back's text made while the request is on the wire, under the
// header the write-back expected, must come out as the text a whole write of
// the board makes now; where the real header does not fit in its place the
// text is made anew, to the same bytes.
TEST_F(PushFiles, AWriteBackTextMadeAheadIsTheTextAWholeWriteMakes) {
  // The note and the board name contain text that looks like the start of the elements array.
  // Splicing that searched the text for it would cut in the wrong place.
  auto base = board_data("ahead", {note("a", "first"), note("b", R"(with "quotes" and "elements":[] inside)"),
                                   note("c", "third")});
  base.board.name = R"(named "elements":[])";
  base.board.cloudId = "ahead";
  base.board.syncVersion = 7;
  base.viewport = model::ViewportState{1.5, -20, 40};
  const std::string written = model::to_compact(base);
  std::vector<model::TextSpan> spans;
  (void)model::to_compact_spliced(base, {}, spans);
  // The spans mark where each element's text lies in the written string. The string is shared, so
  // it stays alive as long as anything refers to it.
  const storage::ElementTexts texts{std::make_shared<const std::string>(written), spans};

  struct Case {
    const char* what;
    // Both start from the same base: the first is applied before the text is made ahead, the
    // second before the real write.
    std::function<void(model::BoardData&)> expected, real;  // the header made under, the one written
    bool other_texts;
    bool taken;  // the text made ahead is what goes out
  };
  auto synced_at = [](int version, std::string when) {
    // Captures by copy, since the version and the time are gone once the outer function returns.
    return [=](model::BoardData& d) {
      d.board.syncVersion = version;
      d.board.synced = true;
      d.board.updatedAt = when;
    };
  };
  // The ready text is usable when the real header has the same length and differs only in version
  // or time. 8 to 9 fits, 9 to 10 needs one more digit, and a fraction cut from nine digits to
  // three leaves a gap. A changed synced flag rules it out, and so does a changed viewport, even
  // though 11 and 12 are equally long. No viewport on either side is fine.
  const std::vector<Case> cases{
      {"the version it expected", synced_at(8, "2026-12-28T10:00:00.123456789Z"),
       synced_at(8, "2026-12-28T10:00:00.987654321Z"), false, true},
      {"another version of as many digits", synced_at(8, "2026-12-28T10:00:00.1Z"),
       synced_at(9, "2026-12-28T10:00:00.2Z"), false, true},
      {"a version of one more digit", synced_at(9, "2026-12-28T10:00:00.1Z"),
       synced_at(10, "2026-12-28T10:00:00.2Z"), false, false},
      {"a time of fewer digits", synced_at(8, "2026-12-28T10:00:00.123456789Z"),
       synced_at(8, "2026-12-28T10:00:00.123Z"), false, false},
      {"not synced after all", synced_at(8, "2026-12-28T10:00:00.1Z"),
       [](model::BoardData& d) {
         d.board.syncVersion = 8;
         d.board.synced = false;
         d.board.updatedAt = "2026-12-28T10:00:00.1Z";
       },
       false, false},
      {"no viewport", [](model::BoardData& d) { d.viewport.reset(); },
       [](model::BoardData& d) { d.viewport.reset(); }, false, true},
      {"another viewport", [](model::BoardData& d) { d.viewport->panX = 11; },
       [](model::BoardData& d) { d.viewport->panX = 12; }, false, false},
      {"made of other texts", synced_at(8, "2026-12-28T10:00:00.1Z"), synced_at(8, "2026-12-28T10:00:00.2Z"), true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto expected = base;
    c.expected(expected);
    auto ahead = sync::splice_text_ahead(expected, texts);
    ASSERT_TRUE(ahead);
    // A new string with the same bytes: the ready text must be refused because it was made from
    // another string object, whatever its content.
    if (c.other_texts) ahead->from = std::make_shared<const std::string>(written);
    // Noted before the move. A buffer of this size keeps its address when it is moved, so finding
    // the same address later proves that the ready text was reused and not made again.
    const char* ahead_bytes = ahead->bytes.data();

    auto real = base;
    c.real(real);
    auto text = sync::spliced_board_text(real, texts, std::move(ahead));
    // Holds for every case, taken or not: reuse may save work but must never change the bytes.
    EXPECT_EQ(text.bytes, model::to_compact(real));
    std::vector<model::TextSpan> whole_spans;
    (void)model::to_compact_spliced(real, {}, whole_spans);
    // Correct bytes are not enough; the spans must also match those of a whole write, or they
    // would point at the wrong parts of the text. The sizes are asserted first because the loop
    // indexes both lists.
    ASSERT_EQ(text.spans.size(), whole_spans.size());
    for (std::size_t k = 0; k < whole_spans.size(); ++k) {
      EXPECT_EQ(text.spans[k].offset, whole_spans[k].offset) << k;
      EXPECT_EQ(text.spans[k].size, whole_spans[k].size) << k;
    }
    EXPECT_EQ(text.bytes.data() == ahead_bytes, c.taken);
  }
}

TEST_F(PushFiles, OnlyWellFormedPendingKeysOfOwnCloudBoardsAreOffered) {
  model::BoardList list;
  auto add = [&](std::string id, std::optional<std::string> cloud, std::optional<std::string> key,
                 std::optional<std::string> owner = std::nullopt, bool pending = true) {
    auto b = board(id);
    b.cloudId = std::move(cloud);
    b.sortKey = std::move(key);
    b.userId = std::move(owner);
    // Left unset when not pending, the way a board looks that has no placement to offer.
    if (pending) b.placementPending = true;
    list.boards.push_back(b);
  };
  // Boards without an owner count as the viewer's own, so most of these pass no owner and fail or
  // pass on the one trait their id names. "too-long" is 129 characters, "short" lacks the two
  // digits that "b" needs, and "lowest" is the all-zero key that is refused.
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
  // Two local boards claim the same cloud board. Only one key can be offered for it, and the later
  // board in the list wins, so a7 goes out and a6 does not.
  add("first-claim", "c-dup", "a6");
  add("second-claim", "c-dup", "a7");
  storage::SyncState state;
  state.cloudDetachedBoardIds = {"detached"};
  auto offers = sync::collect_sort_key_offers(list, state, std::string("me"));
  std::vector<std::string> offered;
  for (const auto& o : offers) offered.push_back(o.boardId + "=" + o.sortKey);
  // The offers come in list order. Exact equality also proves that none of the refused boards
  // slipped in.
  EXPECT_EQ(offered, (std::vector<std::string>{"ok=a0", "fraction=a0V", "mine=a4", "second-claim=a7"}));
}

}  // namespace
