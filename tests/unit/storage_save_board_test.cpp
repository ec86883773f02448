// The whole-board save: rebase, the stale-write guard against a direct
// foreign write, what reaches boards.json, and the bookkeeping it leaves.
#include <functional>
#include <thread>

#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;
using namespace quenza::files;

namespace {

class SaveBoardTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The maps are process-wide; each test uses its own board ids, and
    // forgets them first in case a test is repeated.
    for (const char* id : {"sv1", "sv2", "sv3", "sv4", "sv5", "sv6", "sv7", "sv8", "sv9"}) {
      forget_known_sync_version(id);
      forget_element_snapshot(id);
      forget_dirty_elements(id);
    }
  }
  model::BoardData on_disk(const std::string& id) {
    return model::from_text<model::BoardData>(slurp(board_path(id))).value();
  }
  model::BoardList list() { return model::from_text<model::BoardList>(slurp(boards_json())).value(); }
};

}  // namespace

TEST_F(SaveBoardTest, RebasesOnTheKnownVersionButNeverLowersIt) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv1", {}, 7)).ok());
  auto saved = save_board(r, board_data("sv1", {}, 3));
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_TRUE(saved.value());
  EXPECT_EQ(on_disk("sv1").board.syncVersion, 7);
  ASSERT_TRUE(save_board(r, board_data("sv1", {}, 9)).ok());
  EXPECT_EQ(on_disk("sv1").board.syncVersion, 9);
}

TEST_F(SaveBoardTest, ForeignWriteOfANewerVersionIsNeverOverwritten) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv2", {note("n1")}, 7)).ok());
  // Another process replaces the file with version 12 behind our back.
  auto theirs = board_data("sv2", {note("n1", "from elsewhere")}, 12);
  spit(board_path("sv2"), model::to_compact(theirs));
  const auto list_before = slurp(boards_json());

  auto saved = save_board(r, board_data("sv2", {note("n1", "mine")}, 7));
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_FALSE(saved.value());
  EXPECT_EQ(on_disk("sv2"), theirs);
  EXPECT_EQ(known_sync_version("sv2")->version, 12);
  EXPECT_EQ(slurp(boards_json()), list_before);
  EXPECT_EQ(dirty_element_sets("sv2"), std::nullopt);
}

TEST_F(SaveBoardTest, OwnPullIsReplacedByTheUsersEdits) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv3", {}, 7)).ok());
  ASSERT_TRUE(save_board_file(r, board_data("sv3", {note("pulled")}, 12)).ok());
  auto saved = save_board(r, board_data("sv3", {note("edited")}, 7));
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved.value());
  EXPECT_EQ(on_disk("sv3").board.syncVersion, 12);
  EXPECT_EQ(ids_of(on_disk("sv3").elements), std::vector<std::string>{"edited"});
}

TEST_F(SaveBoardTest, NewBoardStartsAFallbackListAndKeepsPlacementOnlyThere) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv4")).ok());
  EXPECT_EQ(list().version, "0.2.0");
  ASSERT_EQ(list().boards.size(), 1u);

  auto l = list();
  l.boards[0].sortKey = "a0";
  l.boards[0].placementPending = true;
  l.boards[0].isTemplate = true;
  spit(boards_json(), model::to_pretty(l));

  auto incoming = board_data("sv4");
  incoming.board.sortKey = "zz";
  incoming.board.placementPending = false;
  ASSERT_TRUE(save_board(r, incoming).ok());
  const auto file = slurp(board_path("sv4"));
  EXPECT_EQ(file.find("sortKey"), std::string::npos);
  EXPECT_EQ(file.find("placementPending"), std::string::npos);
  EXPECT_EQ(list().boards[0].sortKey, "a0");
  EXPECT_EQ(list().boards[0].placementPending, true);
  EXPECT_EQ(list().boards[0].isTemplate, true) << "absent isTemplate keeps the entry's";

  incoming.board.isTemplate = false;
  ASSERT_TRUE(save_board(r, incoming).ok());
  EXPECT_EQ(list().boards[0].isTemplate, std::nullopt) << "false is stored as absent";
}

TEST_F(SaveBoardTest, UnchangedEntryLeavesBoardsJsonAlone) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv5", {note("a")})).ok());
  const auto list_stamp = file_stamp(boards_json());
  const auto board_stamp = file_stamp(board_path("sv5"));
  ASSERT_TRUE(save_board(r, board_data("sv5", {note("a"), note("b")})).ok());
  EXPECT_EQ(file_stamp(boards_json()), list_stamp);
  EXPECT_NE(file_stamp(board_path("sv5")), board_stamp);
}

TEST_F(SaveBoardTest, ElementCapAndChecksWriteNothingOnFailure) {
  auto r = roots();
  std::vector<model::Element> many;
  for (int i = 0; i < 10000; ++i) many.push_back(note("e" + std::to_string(i)));
  ASSERT_TRUE(save_board(r, board_data("sv6", many)).ok());
  const auto before = slurp(board_path("sv6"));
  many.push_back(note("one-more"));
  EXPECT_EQ(save_board(r, board_data("sv6", many)).message(),
            "Board has 10001 elements, above the maximum of 10000");
  EXPECT_EQ(slurp(board_path("sv6")), before);

  auto bad = note("bad");
  bad.common().x = 200000.5;
  EXPECT_EQ(save_board(r, board_data("sv6", {bad})).message(),
            "Element 'bad': x value 200000.5 is out of range (must be between -200000 and 200000)");
  // Over the cap and with a bad element: the cap is what the user is told.
  many.front() = bad;
  EXPECT_EQ(save_board(r, board_data("sv6", many)).message(),
            "Board has 10001 elements, above the maximum of 10000");
  auto named = board_data("sv6");
  named.board.name = "  ";
  EXPECT_EQ(save_board(r, named).message(), "Board name must be at least 1 character(s)");
  EXPECT_EQ(slurp(board_path("sv6")), before);
}

TEST_F(SaveBoardTest, CloudImagePathsOnDiskOutliveStaleIncomingValues) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv7", {image("i1", "u1/b1/img.webp", "u1/b1/t.webp"),
                                               image("i2", "local.png")}))
                  .ok());
  auto saved = save_board(r, board_data("sv7", {image("i1", "img.webp"), image("i2", "other.png")}));
  ASSERT_TRUE(saved.ok());
  auto disk = on_disk("sv7");
  const auto& i1 = *disk.elements[0].get_if<model::ImageElement>();
  EXPECT_EQ(i1.src, "u1/b1/img.webp");
  EXPECT_EQ(i1.thumbnailSrc, "u1/b1/t.webp");
  EXPECT_EQ(disk.elements[1].get_if<model::ImageElement>()->src, "other.png");
  EXPECT_TRUE(logged("save: keeping the on-disk cloud src for element i1 (incoming value is stale, #3033)"));

  // A foreign writer gives the image another cloud path: the next save
  // keeps that one, not what this process remembers of its own write.
  auto foreign = on_disk("sv7");
  foreign.elements[0].get_if<model::ImageElement>()->src = "u1/b1/moved.webp";
  spit(board_path("sv7"), model::to_compact(foreign));
  ASSERT_TRUE(save_board(r, board_data("sv7", {image("i1", "img.webp")})).ok());
  EXPECT_EQ(on_disk("sv7").elements[0].get_if<model::ImageElement>()->src, "u1/b1/moved.webp");
}

TEST_F(SaveBoardTest, CloudPathsAreReadFromTheElementsOfAFileAnotherWriterLeft) {
  // The file on disk is not this process's last write, so its image
  // sources are read from the file itself. The incoming image always has a
  // local src and no thumbnail.
  struct Case {
    const char* what;
    std::string elements;  // the file's element array, as text
    std::string src;       // what the saved file then holds for i1
    std::optional<std::string> thumb;
  };
  const std::vector<Case> cases = {
      {"a cloud src and thumbnail",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp","thumbnailSrc":"u1/b1/t.webp"}])", "u1/b1/a.webp",
       "u1/b1/t.webp"},
      {"a local src", R"([{"id":"i1","type":"image","src":"local.png"}])", "img.webp", std::nullopt},
      {"a later element of the id that is no image",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp"},{"id":"i1","type":"note"}])", "img.webp",
       std::nullopt},
      {"a later image of the id", R"([{"id":"i1","type":"note"},{"id":"i1","type":"image","src":"u1/b1/b.webp"}])",
       "u1/b1/b.webp", std::nullopt},
      {"a repeated src key: its last value",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp","src":"u1/b1/c.webp"}])", "u1/b1/c.webp", std::nullopt},
      {"escaped slashes", R"([{"id":"i1","type":"image","src":"u1\/b1\/e.webp"}])", "u1/b1/e.webp", std::nullopt},
      {"a thumbnail that is no string",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp","thumbnailSrc":5}])", "u1/b1/a.webp", std::nullopt},
      {"another element that is no object", R"([{"id":"i1","type":"image","src":"u1/b1/a.webp"},7])", "img.webp",
       std::nullopt},
      {"another image whose src is no string",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp"},{"id":"i2","type":"image","src":3}])", "img.webp",
       std::nullopt},
      {"another element without an id",
       R"([{"id":"i1","type":"image","src":"u1/b1/a.webp"},{"type":"note"}])", "img.webp", std::nullopt},
      {"a file cut short", R"([{"id":"i1","type":"image","src":"u1/b1/a.webp"})", "img.webp", std::nullopt},
  };
  auto r = roots();
  fs::create_directories(board_path("sv9").parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forget_known_sync_version("sv9");
    spit(board_path("sv9"), R"({"board":{"id":"sv9","name":"b"},"elements":)" + c.elements + "}");
    ASSERT_TRUE(save_board(r, board_data("sv9", {image("i1", "img.webp")})).ok());
    auto disk = on_disk("sv9");
    ASSERT_EQ(disk.elements.size(), 1u);
    const auto& i1 = *disk.elements[0].get_if<model::ImageElement>();
    EXPECT_EQ(i1.src, c.src);
    EXPECT_EQ(i1.thumbnailSrc, c.thumb);
  }
}

TEST_F(SaveBoardTest, CleansColoursMarksUnsyncedAndResetsBookkeeping) {
  auto r = roots();
  auto data = board_data("sv8", {note("n1")});
  data.board.synced = true;
  data.elements[0].common().synced = true;
  data.board.settings = model::BoardSettings{model::BackgroundColors{"#ABC", "dark"}, "red", "#AABBCCDD"};
  put_element_snapshot("sv8", 1, {});
  const auto counter = dirty_edit_counter("sv8");
  ASSERT_TRUE(save_board(r, data).ok());
  auto disk = on_disk("sv8");
  EXPECT_EQ(disk.board.settings->backgroundColor->light, "#ABC");
  EXPECT_EQ(disk.board.settings->backgroundColor->dark, std::nullopt);
  EXPECT_EQ(disk.board.settings->defaultNoteColor, std::nullopt);
  EXPECT_EQ(disk.board.settings->defaultTodoColor, "#AABBCCDD");
  EXPECT_FALSE(disk.board.synced);
  EXPECT_FALSE(disk.elements[0].common().synced);
  EXPECT_EQ(dirty_edit_counter("sv8"), counter + 1);
  EXPECT_FALSE(element_snapshot("sv8"));
  auto known = known_sync_version("sv8");
  ASSERT_TRUE(known && known->stamp);
  EXPECT_EQ(known->stamp, file_stamp(board_path("sv8")));
}

// Time stamps must be the dates they say, and element ids keep the
// identifier limits: an oversized or malformed value is refused with its
// reason, and the board file and boards.json stay as they were.
TEST_F(SaveBoardTest, MalformedTimestampsAndElementIdsAreRefusedAndChangeNothing) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv7", {note("n1")})).value());
  const auto file = slurp(board_path("sv7"));
  const auto listed = slurp(boards_json());
  const std::string huge(10 << 20, '7');

  struct Case {
    std::string name;
    std::function<void(model::BoardData&)> change;
    std::string message;
  };
  auto element = [](std::string id) {
    return [id](model::BoardData& d) { d.elements.push_back(note(id)); };
  };
  for (const auto& c : std::vector<Case>{
           {"createdAt of 10 MB", [&](model::BoardData& d) { d.board.createdAt = huge; },
            "Invalid board createdAt: Timestamp exceeds maximum allowed length"},
           {"updatedAt not a time", [](model::BoardData& d) { d.board.updatedAt = "yesterday"; },
            "Invalid board updatedAt: Invalid timestamp format: expected ISO 8601 / RFC 3339"},
           {"updatedAt on a day that does not exist",
            [](model::BoardData& d) { d.board.updatedAt = "2026-02-30T10:00:00Z"; },
            "Invalid board updatedAt: Invalid timestamp: not a real date and time"},
           {"empty createdAt", [](model::BoardData& d) { d.board.createdAt.clear(); },
            "Invalid board createdAt: Timestamp cannot be empty"},
           {"element id of 10 MB", element(huge), "element ID exceeds maximum length of 100 characters"},
           {"element id of 101 bytes", element(std::string(101, 'e')),
            "element ID exceeds maximum length of 100 characters"},
           {"element id with a space", element("a b"), "Invalid element ID format"},
           {"empty element id", element(""), "element ID cannot be empty"},
       }) {
    auto data = board_data("sv7", {note("n1")});
    data.board.updatedAt = "2026-06-01T12:00:00.5+02:00";
    c.change(data);
    auto saved = save_board(r, data);
    ASSERT_FALSE(saved.ok()) << c.name;
    EXPECT_EQ(saved.message(), c.message) << c.name;
    EXPECT_EQ(slurp(board_path("sv7")), file) << c.name;
    EXPECT_EQ(slurp(boards_json()), listed) << c.name;
  }

  // A patch refuses a changed element of a bad id the same way.
  EXPECT_EQ(save_elements_patch(r, ElementPatch{board("sv7"), {note(huge)}, {}, std::nullopt}).message(),
            "element ID exceeds maximum length of 100 characters");
  EXPECT_EQ(slurp(board_path("sv7")), file);

  auto fine = board_data("sv7", {note(std::string(100, 'e'))});
  fine.board.updatedAt = "2026-06-01T12:00:00.5+02:00";
  EXPECT_TRUE(save_board(r, fine).value());
}

// Saves of one board that run at once leave boards.json describing the
// board the file holds: the entry is updated under the same hold of the
// board's writer lock as the file.
TEST_F(SaveBoardTest, ConcurrentSavesLeaveTheListEntryOfTheLastFile) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sv8")).value());
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&, i] {
        auto data = board_data("sv8", {note("n" + std::to_string(i))});
        data.board.name = "Name " + std::to_string(round) + "." + std::to_string(i);
        ASSERT_TRUE(save_board(r, data).value());
      });
    for (auto& t : threads) t.join();
    const auto listed = list();
    const auto* entry = find_board_entry(listed.boards, "sv8");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, on_disk("sv8").board.name) << "round " << round;
  }
}

namespace {

// The board's file and its boards.json entry are written at once, the list
// landing after the file: what each case leaves on disk, and that no
// temporary file of either stays behind.
class SaveBoardAndListTest : public SaveBoardTest {
 protected:
  void SetUp() override {
    SaveBoardTest::SetUp();
    for (const char* id : {"sl1", "sl2", "sl3", "sl4", "sl5"}) {
      forget_known_sync_version(id);
      forget_element_snapshot(id);
      forget_dirty_elements(id);
    }
  }
  // Temporary files in the data root and its boards folder.
  std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    for (const auto& folder : {local(), boards_dir()}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec))
        if (temp_file_writer_pid(e.path().filename().string())) found.push_back(e.path().filename().string());
    }
    return found;
  }
  model::BoardData named(const std::string& id, const std::string& name, std::vector<model::Element> elements,
                         int sync_version = 1) {
    auto d = board_data(id, std::move(elements), sync_version);
    d.board.name = name;
    d.board.updatedAt = "2026-03-04T05:06:07+00:00";
    return d;
  }
};

}  // namespace

TEST_F(SaveBoardAndListTest, AfterASaveTheFileAndTheListHoldTheNewState) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, board_data("sl2", {note("n")})).value());
  model::BoardList seeded = list();
  seeded.boards.front().sortKey = "a1";
  spit(boards_json(), model::to_pretty(seeded));

  struct Case {
    std::string what;
    model::BoardData saved;
  };
  const std::vector<Case> cases = {
      {"a new board, appended", named("sl1", "First", {note("a")})},
      {"a listed board renamed, its place and sort key kept", named("sl2", "Second, renamed", {note("b")})},
      {"the same board with another element and the same entry", named("sl2", "Second, renamed", {note("c")})},
  };
  for (const auto& c : cases) {
    // What the list must become: the entry as the save makes it, in place.
    model::BoardList expected = list();
    model::Board entry = c.saved.board;
    entry.synced = false;
    if (auto* found = find_board_entry(expected.boards, entry.id)) {
      entry.sortKey = found->sortKey;
      *found = entry;
    } else {
      expected.boards.push_back(entry);
    }
    auto saved = save_board(r, c.saved);
    ASSERT_TRUE(saved.ok()) << c.what << ": " << saved.message();
    EXPECT_TRUE(saved.value()) << c.what;
    auto disk = on_disk(c.saved.board.id);
    EXPECT_EQ(disk.board.name, c.saved.board.name) << c.what;
    EXPECT_EQ(ids_of(disk.elements), ids_of(c.saved.elements)) << c.what;
    EXPECT_EQ(slurp(boards_json()), serialize_board_list_pretty(expected)) << c.what;
    EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.what;
  }
}

// A write skipped as stale and a board write that fails both leave
// boards.json byte for byte as it was, even though its new entry differed,
// and leave no temporary file of either file behind.
TEST_F(SaveBoardAndListTest, AListTakenFromTheLastSaveIsTheListTheFileReadsAs) {
  // The same saves in two data roots. In the first, each save finds the list
  // file as the save before it left it; in the second the file gains a
  // trailing line break before each save (its list unchanged), so every save
  // reads it afresh. Both lists must stay byte for byte alike, also when
  // another writer changed the file in between.
  model::BoardList seed = fallback_board_list();
  for (int i = 1; i <= 3; ++i) {
    model::Board b = board("b" + std::to_string(i));
    b.name = "Board \"" + std::to_string(i) + "\" \u00e9";
    b.sortKey = "a" + std::to_string(i);
    b.cloudId = "c0ffee00-0000-4000-8000-00000000000" + std::to_string(i);
    b.settings = model::BoardSettings{model::BackgroundColors{"#ffffff", "#000000"}, "#ffe066", std::nullopt};
    b.placementPending = i == 2;
    seed.boards.push_back(b);
  }
  auto rename_in_file = [](const fs::path& list_path, const std::string& id, const std::string& name) {
    auto list = model::from_text<model::BoardList>(slurp(list_path)).value();
    find_board_entry(list.boards, id)->name = name;
    spit(list_path, model::to_pretty(list));
  };
  auto saved = [&](const std::string& id, const std::string& name, std::vector<model::Element> elements,
                   std::optional<bool> is_template = std::nullopt) {
    auto d = named(id, name, std::move(elements));
    d.board.isTemplate = is_template;
    return d;
  };
  struct Step {
    std::string what;
    std::function<void(const fs::path& list)> another_writer;  // may be empty
    model::BoardData saved;
  };
  const std::vector<Step> steps = {
      {"a listed board renamed", {}, saved("b1", "First, renamed", {note("a")})},
      {"the same entry, other elements", {}, saved("b1", "First, renamed", {note("b")})},
      {"a new board appended, not a template", {}, saved("b9", "New", {note("c")}, false)},
      {"after another writer renamed a board",
       [&](const fs::path& list) { rename_in_file(list, "b2", "Renamed elsewhere"); },
       saved("b1", "First, again", {note("d")})},
      {"a template", {}, saved("b9", "New", {note("e")}, true)},
      {"after another writer wrote the same list compactly",
       [](const fs::path& list) { spit(list, model::to_compact(model::from_text<model::BoardList>(slurp(list)).value())); },
       saved("b3", "Third, renamed", {note("f")})},
  };
  auto run = [&](const fs::path& root, bool afresh) {
    fs::create_directories(root / "boards");
    const fs::path list_path = root / "boards.json";
    spit(list_path, serialize_board_list_pretty(seed));
    std::vector<std::string> lists;
    for (const auto& step : steps) {
      if (step.another_writer) step.another_writer(list_path);
      if (afresh) spit(list_path, slurp(list_path) + "\n");
      for (const char* id : {"b1", "b3", "b9"}) forget_known_sync_version(id);
      auto result = save_board_in(model::BoardData(step.saved), RootFolders{root, root / "boards"});
      EXPECT_TRUE(result.ok() && result.value()) << step.what;
      std::string text = slurp(list_path);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      lists.push_back(std::move(text));
    }
    return lists;
  };
  const auto following = run(app_dir / "following", false);
  const auto afresh = run(app_dir / "afresh", true);
  ASSERT_EQ(following.size(), afresh.size());
  for (std::size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(following[k], afresh[k]) << steps[k].what;
  // And what the saves made of it: the other writer's name kept, the
  // entries the saves gave.
  auto last = model::from_text<model::BoardList>(following.back()).value();
  EXPECT_EQ(find_board_entry(last.boards, "b2")->name, "Renamed elsewhere");
  EXPECT_EQ(find_board_entry(last.boards, "b1")->name, "First, again");
  EXPECT_EQ(find_board_entry(last.boards, "b3")->name, "Third, renamed");
  EXPECT_EQ(find_board_entry(last.boards, "b9")->isTemplate, true);
}

TEST_F(SaveBoardAndListTest, ASkippedOrFailedBoardWriteLeavesTheListUntouched) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, named("sl3", "Stale", {note("n")}, 7)).value());
  ASSERT_TRUE(save_board(r, named("sl4", "Blocked", {note("n")})).value());
  // Another process gives sl3 version 12; a folder stands where sl4's file
  // was, so its rename is refused.
  const std::string theirs = model::to_compact(named("sl3", "Theirs", {note("elsewhere")}, 12));
  spit(board_path("sl3"), theirs);
  fs::remove(board_path("sl4"));
  fs::create_directories(board_path("sl4") / "inner");
  const std::string list_before = slurp(boards_json());

  auto stale = save_board(r, named("sl3", "Stale, renamed", {note("mine")}, 7));
  ASSERT_TRUE(stale.ok()) << stale.message();
  EXPECT_FALSE(stale.value());
  EXPECT_EQ(slurp(board_path("sl3")), theirs);
  EXPECT_EQ(slurp(boards_json()), list_before);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});

  const auto known = known_sync_version("sl4");
  ASSERT_TRUE(known && known->stamp);
  auto failed = save_board(r, named("sl4", "Blocked, renamed", {note("mine")}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message().rfind("Failed to save board \u201cBlocked, renamed\u201d: Failed to rename temp file: ", 0),
            0u)
      << failed.message();
  EXPECT_EQ(slurp(boards_json()), list_before);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  ASSERT_TRUE(known_sync_version("sl4"));
  EXPECT_EQ(known_sync_version("sl4")->stamp, known->stamp) << "nothing recorded of a write that did not land";
}

// A list that cannot be read does not hold the board's file back: the file
// and the bookkeeping are written, the list is left as it is, and the save
// answers the list's error.
TEST_F(SaveBoardAndListTest, AnUnreadableListStillLetsTheBoardFileLand) {
  auto r = roots();
  ASSERT_TRUE(save_board(r, named("sl5", "Kept", {note("n")})).value());
  const std::string broken = "{\"version\":\"0.4.0\",\"boards\":[{\"id\":\"keep\"";
  spit(boards_json(), broken);

  auto saved = save_board(r, named("sl5", "Kept, renamed", {note("new")}, 3));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message().rfind("Failed to parse boards.json: ", 0), 0u) << saved.message();
  EXPECT_EQ(on_disk("sl5").board.name, "Kept, renamed");
  EXPECT_EQ(ids_of(on_disk("sl5").elements), std::vector<std::string>{"new"});
  ASSERT_TRUE(known_sync_version("sl5"));
  EXPECT_EQ(known_sync_version("sl5")->version, 3);
  EXPECT_EQ(known_sync_version("sl5")->stamp, file_stamp(board_path("sl5")));
  EXPECT_EQ(slurp(boards_json()), broken);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// Saves of different boards at once each land in the list: none of them
// puts back a list read before another's entry was written.
TEST_F(SaveBoardAndListTest, SavesOfManyBoardsAtOnceAllLandInTheList) {
  auto r = roots();
  constexpr int kBoards = 8;
  auto id_of = [](int i) { return "sm" + std::to_string(i); };
  for (int i = 0; i < kBoards; ++i) {
    forget_known_sync_version(id_of(i));
    forget_dirty_elements(id_of(i));
  }
  for (int round = 0; round < 10; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kBoards; ++i)
      threads.emplace_back([&, i] {
        auto saved = save_board(r, named(id_of(i), "Round " + std::to_string(round), {note("n")}));
        EXPECT_TRUE(saved.ok() && saved.value()) << (saved.ok() ? "" : saved.message());
      });
    for (auto& t : threads) t.join();
    const auto listed = list();
    ASSERT_EQ(listed.boards.size(), std::size_t{kBoards}) << "round " << round;
    for (int i = 0; i < kBoards; ++i) {
      const auto* entry = find_board_entry(listed.boards, id_of(i));
      ASSERT_TRUE(entry) << id_of(i) << " in round " << round;
      EXPECT_EQ(entry->name, "Round " + std::to_string(round)) << id_of(i);
      EXPECT_EQ(on_disk(id_of(i)).board.name, entry->name) << id_of(i);
    }
  }
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}
